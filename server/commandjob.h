#pragma once

#include "commandregistry.h"
#include "commandrequest.h"
#include "databaseworker.h"

#include <memory>

class ReplyChannel;
struct ConnectionState;

// The work of one request on a worker thread: the handler runs with the worker's connection, and its
// reply goes back through the channel, a record reply piece by piece as the rows are read.
namespace CommandJob {

// `connection`: what the request's connection remembers between its requests; the handler reaches
// it as its context's connection while it runs (one request of a connection runs at a time).
DatabaseWorker::Job make(std::shared_ptr<ReplyChannel> channel, const CommandHandler *handler,
                         CommandRequest request, std::shared_ptr<ConnectionState> connection);
// The same for a handler made for this one request (a file block's work).
DatabaseWorker::Job make(std::shared_ptr<ReplyChannel> channel, CommandHandler handler, CommandRequest request,
                         std::shared_ptr<ConnectionState> connection);

} // namespace CommandJob
