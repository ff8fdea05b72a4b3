#pragma once
#include <string>

// The network backend does not check that its connection to the remote
// scanner daemon is still there: calling it on a connection the other side
// has closed crashes inside the library. Before each call on a network device
// the program looks at that connection itself.
//
// True when deviceName is a network device whose connection to its host is
// gone (closed or reset by the peer, or not there at all).
bool networkLinkIsGone(const std::string& deviceName);

// The host part of "net:HOST:backend:device" ("[v6]" brackets removed);
// empty for any other device.
std::string networkHostOf(const std::string& deviceName);

// The network backend decodes each reply into a record on its own stack
// that it does not clear first, and frees that record's pointers whatever
// the decoding came to. When the connection ends before or inside a reply
// (the server died, the network dropped) the record still holds what the
// stack had there before, often the previous reply's pointers, already
// freed: the process aborts with a double free in the very call that met
// the end. Clearing the stack the library is about to use, right before
// every call that waits for a reply, leaves it nothing but null pointers
// to free, and the call fails with an I/O error instead. It costs a clear
// of a few tens of kilobytes per call. Call it from the function that
// makes the library call, not from a deeper one.
void clearStackForNetworkReply();

// The process ignores SIGPIPE, but backends that read pages in a thread of
// their own put its action back to the default when that thread ends (the
// test backend after every page): the next write of the network backend on
// a connection the server has closed would then kill the process. Blocking
// the signal on the thread that makes the library's calls, and so on the
// threads it starts, makes that write fail with EPIPE whatever the action
// is. Call it on that thread before the library starts.
void blockBrokenPipeSignal();
