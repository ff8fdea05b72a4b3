/*
 * Checks that answers arriving late are matched by job number to the request they belong to. Two
 * things are tracked side by side: the state of the chosen device (None, Opening, Ready or
 * Unusable) and the one piece of work that may run. Choosing another device replaces the first and
 * leaves the second alone, so work can start only when the device is ready and nothing else runs.
 */
#include "scan/DeviceJob.h"

#include <gtest/gtest.h>

using Device = DeviceJob::Device;
using Work = DeviceJob::Work;

namespace {

DeviceJob readyWith(int openJob)
{
    DeviceJob job;
    job.deviceChosen(openJob);
    EXPECT_TRUE(job.acceptOpened(openJob));
    return job;
}

}

TEST(DeviceJob, OnlyTheLatestOpenIsAnswered)
{
    DeviceJob job;
    job.deviceChosen(1);
    job.deviceChosen(2);
    EXPECT_FALSE(job.acceptOpened(1));
    EXPECT_FALSE(job.acceptOpenFailed(1));
    EXPECT_EQ(job.device(), Device::Opening);
    EXPECT_FALSE(job.canStartWork());
    EXPECT_TRUE(job.acceptOpened(2));
    EXPECT_EQ(job.device(), Device::Ready);
    // A second answer to the same open changes nothing.
    EXPECT_FALSE(job.acceptOpenFailed(2));
    EXPECT_TRUE(job.canStartWork());
}

TEST(DeviceJob, AFailedOpenLeavesNothingToStart)
{
    DeviceJob job;
    job.deviceChosen(3);
    EXPECT_TRUE(job.acceptOpenFailed(3));
    EXPECT_EQ(job.device(), Device::Unusable);
    EXPECT_FALSE(job.startWork(Work::Scanning, 4));
    EXPECT_FALSE(job.acceptOptions(3));
}

TEST(DeviceJob, OnlyTheLatestOptionRequestOrTheRunningJobIsHeard)
{
    DeviceJob job = readyWith(1);
    job.optionsRequested(2);
    job.optionsRequested(3);
    EXPECT_FALSE(job.acceptOptions(2));
    EXPECT_FALSE(job.acceptOptionFailure(2));
    EXPECT_TRUE(job.acceptOptions(3));
    EXPECT_TRUE(job.acceptOptionFailure(3));
    ASSERT_TRUE(job.startWork(Work::Scanning, 4));
    // Options are taken under the running job's number 4, but an option failure under that number
    // is not. The number 0 matches no request.
    EXPECT_TRUE(job.acceptOptions(4));
    EXPECT_FALSE(job.acceptOptionFailure(4));
    EXPECT_FALSE(job.acceptOptions(0));
}

TEST(DeviceJob, OneJobAtATimeAndItsAnswersByKind)
{
    DeviceJob job = readyWith(1);
    ASSERT_TRUE(job.startWork(Work::Previewing, 5));
    // The refused start must leave job 5 in place, as the checks below still ask about it.
    EXPECT_FALSE(job.startWork(Work::Scanning, 6));
    EXPECT_TRUE(job.isPreview(5));
    EXPECT_FALSE(job.isScan(5));
    EXPECT_FALSE(job.finishWork(6));
    EXPECT_TRUE(job.finishWork(5));
    EXPECT_FALSE(job.working());
    EXPECT_FALSE(job.isPreview(5));
    EXPECT_FALSE(job.finishWork(5));
    EXPECT_TRUE(job.startWork(Work::Scanning, 7));
    EXPECT_EQ(job.workJob(), 7);
}

TEST(DeviceJob, TheOldDevicesScanIsStillHeardAfterAnotherIsChosen)
{
    // Pages finished before the thread stopped the old scan are files to report.
    DeviceJob job = readyWith(1);
    ASSERT_TRUE(job.startWork(Work::Scanning, 2));
    job.deviceChosen(3);
    EXPECT_TRUE(job.isScan(2));
    EXPECT_TRUE(job.acceptOpened(3));
    // Device 3 is ready by now, but scan 2 still holds the one place for work until finishWork(2)
    // frees it.
    EXPECT_FALSE(job.canStartWork());
    EXPECT_TRUE(job.finishWork(2));
    EXPECT_TRUE(job.canStartWork());
}

TEST(DeviceJob, NoDeviceMeansNothingIsReady)
{
    DeviceJob job = readyWith(1);
    job.optionsRequested(2);
    job.deviceChosen(0);
    EXPECT_EQ(job.device(), Device::None);
    // Choosing no device also drops the pending option request 2, and 0 must not pass for the
    // number of an open.
    EXPECT_FALSE(job.acceptOptions(2));
    EXPECT_FALSE(job.acceptOpened(0));
    EXPECT_FALSE(job.startWork(Work::Scanning, 3));
}
