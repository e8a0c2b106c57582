// The registry file parser takes whatever is in registry.reg: it must never crash, and what
// it writes back must read as the same document in every form a file can have (otherwise a
// rewrite would change values nobody touched), without anything a later rewrite would lose.
// A file it reports nothing lost for holds its keys and values through a rewrite. A rewrite
// after a change, which copies the keys that did not change from the text written before,
// gives the bytes that writing the changed document afresh gives. A UTF-8 file, read from
// its bytes, gives the document and the problem that the same text read as UTF-16 gives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "platform/text.h"
#include "registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::detail;
    RegistryReadReport report;
    RegistryDocument document = ParseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size), &report);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool wide = input.substr(0, 2) == "\xFF\xFE" || input.substr(0, 2) == "\xFE\xFF";
    const std::string_view body = input.substr(input.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
    const std::wstring decoded = PLAT_Utf8ToWide(body);
    if (!wide && PLAT_WideToUtf8(decoded) == body) {
        std::string utf16 = "\xFF\xFE";
        for (char16_t unit : PLAT_WideToUtf16(decoded)) {
            utf16.push_back(static_cast<char>(unit & 0xFF));
            utf16.push_back(static_cast<char>(unit >> 8));
        }
        RegistryReadReport asWide;
        RegistryDocument fromWide = ParseRegistryText(utf16, &asWide);
        if (!(fromWide == document) || asWide.problem != report.problem || asWide.form.crlf != report.form.crlf) std::abort();
    }
    const RegistryFileForm forms[] = {report.form,
                                      {RegistryEncoding::Utf8, false},
                                      {RegistryEncoding::Utf16Le, true},
                                      {RegistryEncoding::Utf16Be, false}};
    for (const RegistryFileForm& form : forms) {
        std::string written = SerialiseRegistry(document, form);
        RegistryReadReport again;
        RegistryDocument reread = ParseRegistryText(written, &again);
        if (!(reread == document) || !again.problem.empty() || again.form.encoding != form.encoding ||
            again.form.crlf != form.crlf || SerialiseRegistry(reread, form) != written) {
            std::abort();
        }
    }
    // The indexes answer as a walk over the keys and values would.
    for (const RegistryKey& key : document.Keys()) {
        if (document.FindKey(key.Path()) != &key || !document.KeyExists(key.Path())) std::abort();
        for (const RegistryValue& value : key.Values()) {
            const RegistryValue* found = key.FindValue(value.name);
            if (found == nullptr || found->name != value.name) std::abort();
        }
    }
    // Change the first key and the last (a value set, a value deleted) and write again.
    if (!document.Keys().empty()) {
        RegistryDocument fresh = ParseRegistryText(SerialiseRegistry(document, report.form));
        for (RegistryDocument* target : {&document, &fresh}) {
            target->KeyAt(0).SetValue(RegistryValue{L"Fuzz", REG_DWORD, {1, 2, 3, 4}});
            RegistryKey& last = target->KeyAt(target->Keys().size() - 1);
            if (!last.Values().empty()) last.DeleteValue(std::wstring(last.Values().front().name));
        }
        if (SerialiseRegistry(document, report.form) != SerialiseRegistry(fresh, report.form)) std::abort();
    }
    return 0;
}
