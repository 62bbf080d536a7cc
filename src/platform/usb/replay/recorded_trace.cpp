/*
 * Turns a recorded driver trace, one JSON object per line, into a list of calls, and refuses the
 * whole trace at the first thing that does not fit. A table lists the fields of each operation;
 * ParseRecordedCall finds a line's operation there, checks its fields, keeps the inputs as JSON
 * and has TakeAnswers copy the answers into typed members. ReadRecordedTrace cuts the file into
 * lines for that parser and bounds file size, line length and number of calls. Checking comes
 * before extraction throughout, because the extraction does not test the listed fields again.
 */
#include "platform/usb/replay/recorded_trace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/os/file_access.h"
#include "text/hex_text.h"

namespace {

using Json = nlohmann::ordered_json;

// kCount: a device count; kBytes: a number of bytes; kSerial: an EEPROM's serial number.
enum class FieldKind { kUint32, kCount, kBytes, kIndex, kRepeat, kPins, kText, kSerial, kHex };

struct FieldSpec {
    const char* name;
    FieldKind kind;
};

// Each operation's traced fields: those the utility chose (inputs, which a replayed run must
// repeat) and those the device answered (handed back). The writer is driver_trace.cpp.
struct OpSpec {
    const char* name;
    std::vector<FieldSpec> inputs;
    std::vector<FieldSpec> answers;
};

// Never destroyed: a replay that ends with the process names its calls while statics go.
const std::vector<OpSpec>& OpSpecs() {
    using K = FieldKind;
    // A row's position is its TracedOp value: ParseRecordedCall casts the index to the enum and
    // TracedOpName indexes with it. Rows must therefore stay in the order of the enum, and a new
    // operation needs its row at the matching place.
    static const auto* specs = new std::vector<OpSpec>{
        {"FT_CreateDeviceInfoList", {}, {{"count", K::kCount}}},
        {"FT_GetDeviceInfoList", {}, {{"count", K::kCount}}},
        {"FT_Open", {{"index", K::kIndex}}, {}},
        {"FT_Purge", {{"mask", K::kUint32}}, {}},
        {"FT_SetTimeouts", {{"read", K::kUint32}, {"write", K::kUint32}}, {}},
        {"FT_EE_Read", {}, {{"pins", K::kPins}, {"serial", K::kSerial}}},
        {"FT_EE_Program", {{"pins", K::kPins}, {"serial", K::kSerial}}, {}},
        {"FT_ResetPort", {}, {}},
        {"FT_SetBitMode", {{"mask", K::kUint32}, {"mode", K::kUint32}}, {}},
        {"FT_SetDataCharacteristics", {{"bits", K::kUint32}, {"stop", K::kUint32}, {"parity", K::kUint32}}, {}},
        {"FT_SetFlowControl", {{"flow", K::kUint32}, {"xon", K::kUint32}, {"xoff", K::kUint32}}, {}},
        {"FT_SetBaudRate", {{"baud", K::kUint32}}, {}},
        {"FT_GetStatus", {}, {{"rx", K::kBytes}}},
        {"FT_Read", {{"asked", K::kBytes}}, {{"data", K::kHex}}},
        {"FT_Write", {{"asked", K::kBytes}, {"data", K::kHex}}, {{"written", K::kBytes}}},
        {"FT_Close", {}, {}},
    };
    return *specs;
}

// Tells whether a value has the JSON type and range its kind demands, so that a later get<>
// neither throws nor narrows. The parser stores only non-negative whole numbers as unsigned, so
// is_number_unsigned turns away -1 and 1.0 alike.
bool FieldFits(const Json& value, FieldKind kind) {
    switch (kind) {
    case FieldKind::kUint32:
        return value.is_number_unsigned() && value.get<uint64_t>() <= std::numeric_limits<uint32_t>::max();
    case FieldKind::kCount: return value.is_number_unsigned() && value.get<uint64_t>() <= kMaxTracedDevices;
    case FieldKind::kBytes: return value.is_number_unsigned() && value.get<uint64_t>() <= kMaxTracedBytes;
    case FieldKind::kIndex:
        return value.is_number_integer() && value.get<int64_t>() >= std::numeric_limits<int>::min() &&
               value.get<int64_t>() <= std::numeric_limits<int>::max();
    case FieldKind::kRepeat:
        return value.is_number_unsigned() && value.get<uint64_t>() >= 1 && value.get<uint64_t>() <= kMaxTracedRepeat;
    case FieldKind::kPins:
        if (!value.is_array() || value.size() != 4) return false;
        for (const Json& pin : value)
            if (!pin.is_number_unsigned() || pin.get<uint64_t>() > 255) return false;
        return true;
    case FieldKind::kText: return value.is_string();
    case FieldKind::kSerial: return value.is_string() && value.get_ref<const std::string&>().size() <= kMaxTracedSerial;
    case FieldKind::kHex: {
        if (!value.is_string()) return false;
        const std::string& hex = value.get_ref<const std::string&>();
        // Two digits make a byte, so "0a1" is refused. An empty string passes and stands for no
        // bytes, as in a read that delivered nothing.
        if (hex.size() % 2 != 0) return false;
        for (const char c : hex)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
        return true;
    }
    }
    return false;
}

const char* KindText(FieldKind kind) {
    switch (kind) {
    case FieldKind::kUint32: return "a whole number from 0 to 4294967295";
    case FieldKind::kCount: return "a device count from 0 to 1024";
    case FieldKind::kBytes: return "a byte count from 0 to 16777216";
    case FieldKind::kSerial: return "a serial number of at most 63 bytes";
    case FieldKind::kIndex: return "a whole number";
    case FieldKind::kRepeat: return "a whole number from 1 to 1000000000";
    case FieldKind::kPins: return "an array of four pin codes";
    case FieldKind::kText: return "a text";
    case FieldKind::kHex: return "hex digits in pairs";
    }
    return "";
}

// The field was checked to be pairs of hex digits.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::string bytes;
    BytesFromHex(hex, &bytes);
    return {bytes.begin(), bytes.end()};
}

// Only A to F need changing, because the text has already passed the kHex check.
std::string ToLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The result is false in every case, so a caller can report and leave in one return statement. The
// error pointer may be null here.
bool Refuse(std::string* error, std::size_t line, const std::string& why) {
    if (error != nullptr) *error = "line " + std::to_string(line) + ": " + why;
    return false;
}

// Checks that the field is present and of its kind, but stores nothing; the callers read the value
// from the JSON afterwards.
bool TakeField(const Json& j, const FieldSpec& field, const char* op, std::size_t line, std::string* error) {
    const auto it = j.find(field.name);
    if (it == j.end()) return Refuse(error, line, std::string(op) + " has no \"" + field.name + "\"");
    if (!FieldFits(*it, field.kind))
        return Refuse(error, line, std::string(op) + "'s \"" + field.name + "\" is not " + KindText(field.kind));
    return true;
}

// The answers of a call, taken from its checked line.
bool TakeAnswers(const Json& j, RecordedCall* call, std::string* error) {
    // Relies on ParseRecordedCall having checked every field in the operation's row, since
    // operator[] on a const JSON object must not be given a missing key. The inputs must be filled
    // in as well: the read and write cases compare against "asked".
    switch (call->op) {
    case TracedOp::kCreateDeviceInfoList: call->count = j["count"].get<uint32_t>(); break;
    case TracedOp::kGetDeviceInfoList:
        call->count = j["count"].get<uint32_t>();
        // An optional field is not in the table, where each field is required, so it is checked
        // here. hasType records whether the line carried it.
        if (j.contains("type")) {
            if (!FieldFits(j["type"], FieldKind::kUint32))
                return Refuse(error, call->line, "FT_GetDeviceInfoList's \"type\" is not a device type code");
            call->hasType = true;
            call->type = j["type"].get<uint32_t>();
        }
        break;
    case TracedOp::kEE_Read:
        for (int i = 0; i < 4; ++i) call->pins[i] = j["pins"][i].get<uint8_t>();
        call->serial = j["serial"].get<std::string>();
        break;
    case TracedOp::kGetStatus:
        call->rx = j["rx"].get<uint32_t>();
        // Also optional; when present it must be at least 1, so a line cannot stand for zero
        // calls.
        if (j.contains("repeat")) {
            if (!FieldFits(j["repeat"], FieldKind::kRepeat))
                return Refuse(error, call->line,
                              std::string("FT_GetStatus's \"repeat\" is not ") + KindText(FieldKind::kRepeat));
            call->repeat = j["repeat"].get<uint64_t>();
        }
        break;
    case TracedOp::kRead:
        call->data = FromHex(j["data"].get<std::string>());
        // Fewer bytes than asked is a normal short read and is accepted.
        if (call->data.size() > call->inputs["asked"].get<uint32_t>())
            return Refuse(error, call->line, "FT_Read delivered more bytes than it was asked for");
        break;
    case TracedOp::kWrite:
        call->written = j["written"].get<uint32_t>();
        if (call->written > call->inputs["asked"].get<uint32_t>())
            return Refuse(error, call->line, "FT_Write accepted more bytes than it was given");
        // "data" holds the accepted bytes, not all those offered: with "asked" 5 and "written" 3
        // it must have 6 hex digits.
        if (call->inputs["data"].get_ref<const std::string&>().size() != 2u * call->written)
            return Refuse(error, call->line, "FT_Write's \"data\" does not hold the bytes \"written\" counts");
        break;
    default: break;
    }
    return true;
}

const char* const kTooLarge = "it is larger than 128 MiB, the most a replay reads";
// The limits are spelled out in the message texts, so changing a constant without its wording
// stops the build.
static_assert(kMaxTraceBytes == 128u * 1024 * 1024, "kTooLarge names the limit");
const char* const kLineTooLong = "the line is longer than 1 MiB, the most a trace line holds";
static_assert(kMaxTraceLineBytes == 1024u * 1024, "kLineTooLong names the limit");
const char* const kTooManyCalls = "more than 1000000 driver calls, more than any upgrade makes";
static_assert(kMaxTracedCalls == 1000000, "kTooManyCalls names the limit");
static_assert(kMaxTracedDevices == 1024 && kMaxTracedBytes == 16777216 && kMaxTracedSerial == 63 &&
                  kMaxTracedRepeat == 1000000000,
              "KindText names the limits");

// Opens path for reading when it is a regular file, looking before opening: opening a device may
// have effects of its own, and opening a FIFO for reading would wait for a writer. Returns the
// descriptor, or -1 with why in *error.
int OpenTraceFile(const std::string& path, std::string* error) {
    // stat follows symbolic links, so a link to a regular file is accepted.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        *error = ErrorText(errno);
        return -1;
    }
    if (!S_ISREG(before.st_mode)) {
        *error = S_ISDIR(before.st_mode) ? "it is a directory" : "it is not a regular file";
        return -1;
    }
    const int fd = OpenWithoutWaiting(path.c_str(), FileAccess::Read);
    if (fd < 0) {
        *error = ErrorText(errno);
        return -1;
    }
    struct stat opened {};
    // The path may have come to name something else between the stat and the open, so the
    // descriptor itself is checked again.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        *error = "it is not a regular file";
        return -1;
    }
    // Refuses an oversized file before any of it is read; ReadRecordedTrace still counts the bytes
    // as they arrive.
    if (static_cast<unsigned long long>(opened.st_size) > kMaxTraceBytes) {
        ::close(fd);
        *error = kTooLarge;
        return -1;
    }
    return fd;
}

}  // namespace

const char* TracedOpName(TracedOp op) { return OpSpecs()[static_cast<std::size_t>(op)].name; }

// There are three outcomes: false with a reason for a malformed line, true with *isCall false for
// a JSON object that is not a known driver call, and true with *isCall true for a call. *call is
// reset only once the operation is known, and after a refusal it may be partly filled, so use it
// only when *isCall is true.
bool ParseRecordedCall(const std::string& text, std::size_t line, RecordedCall* call, bool* isCall,
                       std::string* error) {
    *isCall = false;
    // With exceptions switched off, a syntax error comes back as a discarded value instead of
    // being thrown.
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Refuse(error, line, "not a JSON object");
    const auto op = j.find("op");
    if (op == j.end() || !op->is_string()) return true;
    const std::vector<OpSpec>& specs = OpSpecs();
    std::size_t index = 0;
    while (index < specs.size() && *op != specs[index].name) ++index;
    // An operation name missing from the table is skipped, not refused, just like a line without
    // "op".
    if (index == specs.size()) return true;

    const OpSpec& spec = specs[index];
    *call = RecordedCall{};
    call->op = static_cast<TracedOp>(index);
    call->line = line;
    const auto status = j.find("status");
    if (status == j.end() || !FieldFits(*status, FieldKind::kUint32))
        return Refuse(error, line, std::string(spec.name) + " has no status");
    call->status = status->get<FT_STATUS>();
    // The inputs keep their JSON form under their field names, and only those in the table are
    // kept; other members of the line are ignored.
    for (const FieldSpec& field : spec.inputs) {
        if (!TakeField(j, field, spec.name, line, error)) return false;
        // Hex compares as the trace writes it: lower case.
        call->inputs[field.name] =
            field.kind == FieldKind::kHex ? Json(ToLower(j[field.name].get<std::string>())) : j[field.name];
    }
    for (const FieldSpec& field : spec.answers)
        if (!TakeField(j, field, spec.name, line, error)) return false;
    if (!TakeAnswers(j, call, error)) return false;
    *isCall = true;
    return true;
}

// Needs a non-null error pointer. If the file cannot be opened, *calls is left as it was; a
// failure after that leaves it empty, so no partial trace is handed on.
bool ReadRecordedTrace(const std::string& path, std::vector<RecordedCall>* calls, std::string* error) {
    std::string why;
    const int fd = OpenTraceFile(path, &why);
    if (fd < 0) {
        *error = "trace " + path + ": " + why;
        return false;
    }
    calls->clear();
    // Read and parsed a line at a time: no more than one line is ever held as text.
    std::string one;
    std::size_t line = 1, total = 0;
    // Handles the line gathered in `one` and empties it for the next. Blank lines are skipped but
    // still counted, so messages give the line number an editor shows. On failure it sets *error
    // but leaves the descriptor and *calls to the caller.
    const auto takeLine = [&](bool cutShort) {
        // Lines may end in CR LF; the split at LF leaves the CR behind.
        if (!one.empty() && one.back() == '\r') one.pop_back();
        if (one.find_first_not_of(" \t") != std::string::npos) {
            RecordedCall call;
            bool isCall = false;
            if (!ParseRecordedCall(one, line, &call, &isCall, &why)) {
                // The tail of a trace copied or cut off in the middle of a line.
                *error = "trace " + path + ": " + why + (cutShort ? " (the file ends in the middle of this line)" : "");
                return false;
            }
            // Tested before adding, so exactly kMaxTracedCalls calls are accepted and the next one
            // is refused.
            if (isCall && calls->size() == kMaxTracedCalls) {
                *error = "trace " + path + ": line " + std::to_string(line) + ": " + kTooManyCalls;
                return false;
            }
            if (isCall) calls->push_back(std::move(call));
        }
        one.clear();
        ++line;
        return true;
    };
    const auto fail = [&](const std::string& text) {
        *error = "trace " + path + ": " + text;
        ::close(fd);
        calls->clear();
        return false;
    };
    char chunk[65536];
    for (;;) {
        const auto n = ::read(fd, chunk, static_cast<unsigned>(sizeof chunk));
        if (n < 0 && errno == EINTR) continue;
        // The error text is made before fail runs, so its close cannot change the errno being
        // reported.
        if (n < 0) return fail(ErrorText(errno));
        if (n == 0) break;
        // Checked while reading: the file may be growing.
        total += static_cast<std::size_t>(n);
        if (total > kMaxTraceBytes) return fail(kTooLarge);
        // A line may span chunks. For a chunk "ab\ncd", "ab" completes the line begun earlier and
        // is parsed, while "cd" stays in `one` until a later chunk brings its newline or the file
        // ends.
        for (const char* at = chunk; at < chunk + n;) {
            const char* end = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(chunk + n - at)));
            const char* stop = end != nullptr ? end : chunk + n;
            // Checked before appending, so `one` never grows past the limit, even in a file
            // without any newline.
            if (one.size() + static_cast<std::size_t>(stop - at) > kMaxTraceLineBytes)
                return fail("line " + std::to_string(line) + ": " + kLineTooLong);
            one.append(at, stop);
            if (end == nullptr) break;
            if (!takeLine(false)) {
                ::close(fd);
                calls->clear();
                return false;
            }
            at = end + 1;
        }
    }
    ::close(fd);
    // Text left over here is a last line without a newline. It is accepted if it parses; the
    // cut-short hint appears only when parsing fails. The descriptor is already closed, so only
    // the calls need clearing.
    if (!one.empty() && !takeLine(true)) {
        calls->clear();
        return false;
    }
    // A file of blank lines or of objects that are not driver calls parses without error, yet
    // leaves nothing to replay.
    if (calls->empty()) {
        *error = "trace " + path + ": it records no driver call";
        return false;
    }
    return true;
}
