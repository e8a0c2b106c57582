// Reading of store file names.
#include "datastore/StoreToc.h"

using namespace datastore;

namespace {

// Characters 0x2A to 0x3F stand for their low four bits, as the device's reader takes them.
int NameDigit(wchar_t c) {
    if (c >= 0x2A && c <= 0x3F) return static_cast<int>(c & 0xF);
    if (c >= L'a' && c <= L'f') return 10 + static_cast<int>(c - L'a');
    if (c >= L'A' && c <= L'F') return 10 + static_cast<int>(c - L'A');
    return -1;
}

unsigned ReadGroup(const wchar_t* name, std::size_t length, std::size_t start) {
    unsigned value = 0;
    for (std::size_t i = start; i < start + 4 && i < length; ++i) {
        int digit = NameDigit(name[i]);
        if (digit < 0) break;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

}  // namespace

eReturnCode datastore::ParseStoreName(const wchar_t* name, unsigned* index, unsigned* part, bool* multi) {
    if (name == nullptr) {
        return RET_OUT_OF_RANGE;
    }
    std::size_t length = 0;
    while (length < 8 && name[length] != L'\0') {
        ++length;
    }
    unsigned idx = ReadGroup(name, length, 0);
    unsigned number = ReadGroup(name, length, 4);
    wchar_t eighth = length >= 8 ? name[7] : L'\0';
    unsigned p;
    bool m;
    if (eighth == L's' || eighth == L'S') {
        p = 0;
        m = true;
    } else if (eighth == L'm' || eighth == L'M') {
        p = 1;
        m = false;
    } else {
        p = number;
        m = number != 0;
    }
    if (p > kMaxPart || idx > kMaxIndex) {
        return RET_OUT_OF_RANGE;
    }
    *index = idx;
    *part = p;
    *multi = m;
    return RET_OK;
}
