// The reader side of the fuzz targets that feed reader bytes to a stack: the
// tests' scripted transport, one arrival per receive. Queue what the reader
// sends with reply() (or answer each frame from on_send); once the script is
// used up every receive times out.
#pragma once

#include "support/scripted_transport.h"

namespace kox_fuzz {

using kox_test::Bytes;
using kox_test::ScriptedTransport;

// A line whose first arrival is `arrival` (none when it is empty).
class Line : public ScriptedTransport {
  public:
    explicit Line(const Bytes &arrival = {}) : ScriptedTransport(Delivery::Packet) {
        if (!arrival.empty()) reply(arrival);
    }
};

} // namespace kox_fuzz
