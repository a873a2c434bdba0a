#pragma once

class ReplyWriter;
struct CommandContext;
struct CommandRequest;

// "RepSend" of a dictation: "DocID, X-ray, key, 'uid.wav', 'typist', doctor id". The report texts'
// handler takes "RepSend" and hands this form on.
void dictationHeader(const CommandRequest &request, ReplyWriter &reply, CommandContext &context);
