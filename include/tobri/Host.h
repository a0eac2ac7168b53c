// The process-wide host record and the host's log service.
#pragma once

#include "tobri/HostRecords.h"

namespace tobri::addon {

// Keeps the record the host handed to ADDON_Create. Called once, before any other call
// reaches the add-on; tests that play the host in-process may call it again between cases.
void SetHostRecord(HostRecord* record) noexcept;

// The record kept by SetHostRecord, or null before it. Safe from any thread.
HostRecord* GetHostRecord() noexcept;

// Formats printf-style (StringUtils::FormatV) and hands level and text to the host's log.
// Does nothing when no host record, services or log service are set. Never throws.
void Log(int level, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

// Hands a fixed text to the host's log without formatting. Same conditions as Log.
void LogText(int level, const char* text) noexcept;

}  // namespace tobri::addon
