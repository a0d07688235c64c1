#pragma once
// A serial port whose received bytes go straight into its own stream splitter, on the
// port's reader thread.
#include "SComPort.h"
#include "SStreamSplitter.h"

class SComPortSplitter : public SComPort, public SStreamSplitter {
public:
    SComPortSplitter() = default;
    void onByteReceived(uint8_t byte) override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SComPortSplitter"; }
    ~SComPortSplitter() override;
};
