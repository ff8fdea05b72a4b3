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
