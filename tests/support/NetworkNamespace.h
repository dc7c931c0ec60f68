#pragma once

#include <QString>

// The network tests run in a network namespace of their own: ports, names
// that do not resolve and firewall rules stay theirs, on a machine shared
// with other tests and as root in CI alike. The test program's main enters
// it before any thread starts (a namespace is a thread's): loopback up,
// and one veth pair with a link-local IPv4 /32 and an IPv6 ULA /128, for
// ser2net (gensio) looks names up with AI_ADDRCONFIG, which ignores the
// loopback addresses and finds none without another.

// Enters it; empty when done, else why not (not root, no namespaces here).
QString enterNetworkNamespace();
// What enterNetworkNamespace() said, for the tests to skip on.
const QString &networkNamespaceProblem();
