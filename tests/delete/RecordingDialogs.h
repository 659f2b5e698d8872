/*
 * Stands in for the user in tests of shell file operations. Each call stores the text it receives
 * in a public list, and the yes-or-no answers come from public fields, so a test sets the fields,
 * runs the operation and then reads the lists.
 */
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "delete/ShellFileOperation.h"

namespace velmora::test {

// Shell dialogs that remember what they were shown and answer as told.
class RecordingDialogs : public ShellDialogs {
  public:
    bool confirmAnswer = true;
    std::optional<std::size_t> cancelAtIndex;  // the progress step the user cancels at
    bool goOnAnswer = true;

    std::vector<std::string> confirmations;
    std::vector<std::string> progressTitles;
    std::vector<std::string> progressLabels;
    int progressEnds = 0;
    std::vector<std::string> failureTexts;

    bool Confirm(const std::string& text) override {
        confirmations.push_back(text);
        return confirmAnswer;
    }
    void BeginProgress(const std::string& title, std::size_t) override {
        progressTitles.push_back(title);
    }
    bool Progress(std::size_t index, const std::string& label) override {
        progressLabels.push_back(label);
        // The label is stored first, so a cancelled step is listed too: with cancelAtIndex 1,
        // steps 0 and 1 are recorded and step 1 returns false.
        return !(cancelAtIndex && *cancelAtIndex == index);
    }
    void EndProgress() override { ++progressEnds; }
    bool ReportFailure(const std::string& text, bool) override {
        failureTexts.push_back(text);
        return goOnAnswer;
    }
};

}  // namespace velmora::test
