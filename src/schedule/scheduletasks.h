#pragma once

class TaskDesk;

// The appointment system: Digital, Appointment System (and the toolbar's "Scheduler") and Edit,
// Delete Appointments, and the appointment commands on the link.
void installScheduleTasks(TaskDesk &desk);

// Digital, Appointment System: a new, empty modality list and MODLIST; the day view opens when the
// modalities have come, for the session's SelectedPatient (a saved examination hands its patient over
// this way).
void openAppointmentSystem(TaskDesk &desk);

