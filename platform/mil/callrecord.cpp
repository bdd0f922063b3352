#include "callrecord.h"

#include "milsim.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace milsim {

namespace {

// One finished call; result is what returns() stored, or 0 if the call never passed through it.
struct Call {
    std::string name;
    std::vector<RecordedArg> args;
    MIL_INT result;
};

// on is atomic so that every RecordedCall constructor can read it without the mutex; the mutex
// guards calls only.
struct Record {
    std::atomic<bool> on{false};
    std::mutex mutex;
    std::vector<Call> calls;
};

Record& record()
{
    static Record* r = new Record; // never destroyed: the acquisition thread may call while the process exits
    return *r;
}

// Sets only kind; the other fields keep their defaults of 0, null and empty.
RecordedArg make(int kind)
{
    RecordedArg a;
    a.kind = kind;
    return a;
}

} // namespace

RecordedArg integer(MIL_INT value)
{
    RecordedArg a = make(MILSIM_ARG_INT);
    a.value = value;
    return a;
}

RecordedArg number(MIL_DOUBLE value)
{
    RecordedArg a = make(MILSIM_ARG_DOUBLE);
    a.number = value;
    return a;
}

RecordedArg text(const char* value)
{
    if (!value)
        return address(nullptr);
    RecordedArg a = make(MILSIM_ARG_TEXT);
    // The characters are copied into the string now, so the caller's buffer may change after the
    // call.
    a.text = value;
    return a;
}

RecordedArg address(const void* value)
{
    RecordedArg a = make(MILSIM_ARG_ADDRESS);
    a.address = value;
    return a;
}

// A hook is kept as an address, so a test sees which function was handed over, not what it does.
RecordedArg hook(MIL_DIG_HOOK_FUNCTION_PTR function) { return address(reinterpret_cast<const void*>(function)); }

// The flag is read once, so a call recorded at entry is appended on return even if recording was
// switched off meanwhile, and a call that began before recording went on is never appended.
RecordedCall::RecordedCall(const char* call, std::initializer_list<RecordedArg> args)
    : m_recording(record().on.load()), m_call(call)
{
    if (m_recording)
        m_args.assign(args); // the list's own array ends with the caller's statement
}

RecordedCall::~RecordedCall()
{
    if (!m_recording)
        return;
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Entries land in the order the calls returned, not the order they began.
    r.calls.push_back(Call{m_call, std::move(m_args), m_result});
}

} // namespace milsim

extern "C" {

void milsim_record_calls(int on)
{
    milsim::Record& r = milsim::record();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Only switching on clears; switching off keeps the list for the test to read.
    if (on)
        r.calls.clear();
    r.on = on != 0;
}

MIL_INT milsim_recorded_calls(void)
{
    milsim::Record& r = milsim::record();
    std::lock_guard<std::mutex> lock(r.mutex);
    return MIL_INT(r.calls.size());
}

int milsim_recorded_call(MIL_INT index, MilsimCall* call)
{
    milsim::Record& r = milsim::record();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A null call or an index outside 0 to size-1 returns 0 and leaves *call untouched.
    if (!call || index < 0 || index >= MIL_INT(r.calls.size()))
        return 0;
    const milsim::Call& c = r.calls[size_t(index)];
    *call = MilsimCall{};
    std::snprintf(call->call, sizeof call->call, "%s", c.name.c_str());
    call->argc = int(std::min(c.args.size(), size_t(MILSIM_MAX_ARGS)));
    for (int i = 0; i < call->argc; ++i) {
        const milsim::RecordedArg& a = c.args[size_t(i)];
        MilsimArg& out = call->args[i];
        out.kind = a.kind;
        out.value = a.value;
        out.number = a.number;
        out.address = a.address;
        std::snprintf(out.text, sizeof out.text, "%s", a.text.c_str());
    }
    call->result = c.result;
    return 1;
}

} // extern "C"
