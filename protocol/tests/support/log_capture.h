#pragma once

#include <string>

namespace ZELK::ProtocolTest {

// The daily log lines written after construction (the launcher logger's
// file of today).
class DailyLogCapture {
public:
    DailyLogCapture();
    std::string text() const;
    bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

private:
    size_t startSize_ = 0;
};

}  // namespace ZELK::ProtocolTest
