#pragma once
// The messaging library's calls that may wait, gone on with when a signal cuts them short. The
// programs run inside hosts (a browser, a game's extension, a supervisor) that send signals of
// their own to any thread; a caught signal ends the library's wait with EINTR whether or not its
// handler asked for restarts, and that is never the call's failure.

#include <zmq.hpp>

// zmq_poll of the items for up to nTimeOutMs (-1: no bound, 0: no wait). A signal makes the poll
// go on for what is left of the bound. The poll's result, or -1 with zmq_errno() set on any other
// error.
int PollZmq(zmq_pollitem_t* pItems, int nItems, long nTimeOutMs);

// The socket's receive and send, made again when a signal cut them short: the library had not
// taken or handed over the message. For calls that do not wait (dontwait) and those that wait
// without a bound of their own; a send bounded by the socket's send time-out goes on through
// PollZmq for the time left instead. They throw as the socket's calls do.
zmq::recv_result_t ReceiveZmq(zmq::socket_t& rSocket, zmq::message_t& rMessage, zmq::recv_flags eFlags);
zmq::send_result_t SendZmq(zmq::socket_t& rSocket, zmq::message_t& rMessage, zmq::send_flags eFlags);
