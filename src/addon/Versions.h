#pragma once

#include <cstdint>

// The interface versions reported to the host, per interface type number: the version the add-on
// was built against, and the oldest the host may offer. Types not listed give "0.0.0".
const char* TypeVersion(int32_t type);
const char* TypeMinVersion(int32_t type);
