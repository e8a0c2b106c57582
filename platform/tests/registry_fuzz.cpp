// The registry file parser takes whatever is in registry.reg: it must never crash, and what
// it writes back must read as the same document in every form a file can have (otherwise a
// rewrite would change values nobody touched), without anything a later rewrite would lose.
// A file it reports nothing lost for holds its keys and values through a rewrite. A rewrite
// after a change, which copies the keys that did not change from the text written before,
// gives the bytes that writing the changed document afresh gives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::detail;
    RegistryReadReport report;
    RegistryDocument document = ParseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size), &report);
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
