// SANE's virtual scanner opened afresh for each test, a folder to scan into,
// and a record of what the scan job reported on the way.
#pragma once
#include "loaded_backends.h"
#include "sane/SaneOptions.h"
#include "sane/SaneScanJob.h"
#include "scan/ScanErrors.h"

#include <gtest/gtest.h>

#include <sane/sane.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

class ScanJob : public ::testing::Test {
protected:
    // A fresh library per test: the virtual scanner keeps its settings from
    // one open to the next.
    void SetUp() override
    {
        SANE_Int version = 0;
        ASSERT_EQ(sane_init(&version, nullptr), SANE_STATUS_GOOD);
        ASSERT_EQ(sane_open("test:0", &handle), SANE_STATUS_GOOD);
        keepTestBackendLoaded();
        folder = fs::temp_directory_path() / ("korvi-scan-job-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        request.folder = folder;
        request.deviceTitle = "Noname frontend-tester";
    }

    void TearDown() override
    {
        sane_close(handle);
        sane_exit();
        fs::remove_all(folder);
    }

    void set(const std::string& name, const OptionValue& value)
    {
        const OptionList options = readOptions(handle);
        const OptionDescriptor* option = findOption(options, name);
        ASSERT_NE(option, nullptr) << name;
        ASSERT_EQ(writeOption(handle, *option, value).status, SANE_STATUS_GOOD) << name;
    }

    ScanOutcome scan()
    {
        ScanJobEvents events;
        events.progress = [this](double fraction) { progress.push_back(fraction); };
        events.pageSaved = [this](const fs::path& file) { saved.push_back(file); };
        events.failed = [this](const ScanError& error) { errors.push_back(error); };
        return runScanJob(handle, request, cancel, events);
    }

    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    SANE_Handle handle = nullptr;
    fs::path folder;
    ScanRequest request;
    std::atomic<bool> cancel{false};
    std::vector<double> progress;
    std::vector<fs::path> saved;
    std::vector<ScanError> errors;
};
