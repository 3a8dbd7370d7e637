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

// The socket's connect, bind, disconnect and unbind. Each first takes the socket's pending
// commands with a poll of its own, and a signal there fails the call before it has done anything:
// it is made again. They throw as the socket's calls do.
void ConnectZmq(zmq::socket_t& rSocket, const char* szAddress);
void BindZmq(zmq::socket_t& rSocket, const char* szAddress);
void DisconnectZmq(zmq::socket_t& rSocket, const char* szAddress);
void UnbindZmq(zmq::socket_t& rSocket, const char* szAddress);

// Starts the reports of the socket's nEvents to a PAIR socket the library binds at szAddress
// (inproc), and switches them off. The library sends a report from the calling thread when it
// switches reports off (its last, ZMQ_EVENT_MONITOR_STOPPED, also when a start replaces earlier
// reports) and drops it without a word when a signal cuts that send short: both are made with the
// thread's asynchronous signals held. Start throws as the socket's calls do; StopZmqMonitor is
// false, with zmq_errno() set, when the library refused (its context has ended).
void StartZmqMonitor(zmq::socket_t& rSocket, const char* szAddress, int nEvents);
bool StopZmqMonitor(zmq::socket_t& rSocket);
