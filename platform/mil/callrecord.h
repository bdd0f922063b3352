#pragma once
// The stand-in's record of the calls made into it, for tests that compare
// what a program hands the library with what the library expects.
#include "mil.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace milsim {

// One argument as the caller gave it.
struct RecordedArg {
    int kind; // MilsimArgKind
    MIL_INT value = 0;
    MIL_DOUBLE number = 0;
    const void* address = nullptr;
    std::string text;
};

RecordedArg integer(MIL_INT value);
RecordedArg number(MIL_DOUBLE value);
RecordedArg text(const char* value); // a null text is recorded as a null address
RecordedArg address(const void* value);
RecordedArg hook(MIL_DIG_HOOK_FUNCTION_PTR function);

// Records one call when it returns, with the value it returned, while a test
// has recording on. Calls of any thread, the acquisition thread included.
class RecordedCall {
public:
    RecordedCall(const char* call, std::initializer_list<RecordedArg> args);
    ~RecordedCall();
    RecordedCall(const RecordedCall&) = delete;
    RecordedCall& operator=(const RecordedCall&) = delete;

    template <class T> T returns(T value)
    {
        m_result = MIL_INT(value);
        return value;
    }

private:
    bool m_recording;
    const char* m_call;
    std::vector<RecordedArg> m_args;
    MIL_INT m_result = 0;
};

} // namespace milsim
