#pragma once

// Everything other components use from the log: event lines, traces, the session log.
#include "log/capture.hpp"
#include "log/events.hpp"
#include "log/fatal.hpp"
#include "log/program_log.hpp"
#include "log/trace.hpp"
