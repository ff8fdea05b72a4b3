#pragma once

// What became of a request to the scanner, in the program's own terms.
// Completed, Cancelled and FeederEmpty are normal ends, not errors.
enum class ScanOutcome {
    Completed,
    Cancelled,
    FeederEmpty,
    NoDocuments,
    DeviceBusy,
    Jammed,
    CoverOpen,
    IoError,
    OutOfMemory,
    AccessDenied,
    Unsupported,
    InvalidSetting,
    DeviceGone,
    Failed,
};

bool isError(ScanOutcome outcome);
