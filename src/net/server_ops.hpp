#pragma once

// Op bytes of the game server's messages to its clients.

namespace tlm::net::server_op {

constexpr int kGamestate = 1;
constexpr int kConfigstring = 2;
constexpr int kBaseline = 3;
constexpr int kServerCommand = 4;
constexpr int kSnapshot = 6;
constexpr int kEnd = 7;

}  // namespace tlm::net::server_op
