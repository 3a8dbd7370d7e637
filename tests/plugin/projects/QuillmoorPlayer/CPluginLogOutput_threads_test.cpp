/*
 * Runs three writer threads that each log trace and info lines through one CPluginLogOutput while
 * a fourth thread stops and restarts logging, with standard error captured and the config home
 * pointed at a temporary folder whose level file holds "1". After the final stop the capture is
 * split on CRLF, and every piece must be a whole info line of one writer or the stop notice. The
 * notice must appear once per toggle plus once for the final stop, and the shared threshold must
 * end off.
 */
#include "src/plugin/projects/QuillmoorPlayer/CPluginLogOutput.h"

#include "support/StreamCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// The host logs from any thread while the plug-in thread starts and stops logging.
TEST(CPluginLogOutput, LinesWrittenWhileLoggingStartsAndStopsStayWhole)
{
    TempDir dir;
    // Restored after the capture block so the temporary folder does not stay the config home once
    // the test ends.
    const std::string strSavedConfigHome = std::getenv("XDG_CONFIG_HOME");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    dir.WriteFile("config/Tarvo Keld Software/FirebreathLogLevel.txt", "1");

    constexpr int kWriters = 3;
    constexpr int kLines = 2000;
    constexpr int kToggles = 200;
    std::string strOutput;
    {
        StreamCapture err(STDERR_FILENO);
        CPluginLogOutput objOutput;
        objOutput.startLogging();
        std::atomic<bool> bGo{false};
        std::vector<std::thread> vecThreads;
        for (int i = 0; i < kWriters; ++i)
        {
            // i is copied into each writer and passed as the line number, so the 0, 1 or 2 in
            // t.cpp(…) tells the writers apart in the output.
            vecThreads.emplace_back([&objOutput, &bGo, i] {
                while (!bGo.load())
                    std::this_thread::yield();
                for (int n = 0; n < kLines; ++n)
                {
                    objOutput.writeTrace("NPAPI", "never", "t.cpp", i, "f");
                    objOutput.writeInfo("NPAPI", "line", "t.cpp", i, "f");
                }
            });
        }
        vecThreads.emplace_back([&objOutput, &bGo] {
            while (!bGo.load())
                std::this_thread::yield();
            for (int n = 0; n < kToggles; ++n)
            {
                objOutput.stopLogging();
                objOutput.startLogging();
            }
        });
        bGo = true;
        for (std::thread& rThread : vecThreads)
            rThread.join();
        objOutput.stopLogging();
        strOutput = err.Finish();
    }
    ::setenv("XDG_CONFIG_HOME", strSavedConfigHome.c_str(), 1);

    // Every line is one whole line of a writer or the closing line; trace lines never pass.
    int nInfo = 0;
    int nStopped = 0;
    std::size_t uStart = 0;
    while (uStart < strOutput.size())
    {
        const std::size_t uEnd = strOutput.find("\r\n", uStart);
        ASSERT_NE(uEnd, std::string::npos) << strOutput.substr(uStart);
        const std::string strLine = strOutput.substr(uStart, uEnd - uStart);
        uStart = uEnd + 2;
        if (strLine == "FB:Log::stopLogging() called")
        {
            ++nStopped;
            continue;
        }
        ASSERT_TRUE(strLine == "INFO(1) NPAPI t.cpp(0) f : line" || strLine == "INFO(1) NPAPI t.cpp(1) f : line" ||
                    strLine == "INFO(1) NPAPI t.cpp(2) f : line")
            << strLine;
        ++nInfo;
    }
    EXPECT_EQ(nStopped, kToggles + 1);
    // Only an upper bound: lines logged while the toggler has logging stopped need not appear, so
    // the count can differ from run to run.
    EXPECT_LE(nInfo, kWriters * kLines);
    EXPECT_EQ(CPluginLogOutput::GetThreshold(), CPluginLogOutput::THRESHOLD_OFF);
}
