// The registry file parser takes whatever is in registry.reg: it must never crash, and what
// it writes back must read as the same document (otherwise a rewrite would change values
// nobody touched).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::detail;
    RegistryDocument document = ParseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string written = SerialiseRegistry(document);
    RegistryDocument reread = ParseRegistryText(written);
    if (!(reread == document) || SerialiseRegistry(reread) != written) {
        std::abort();
    }
    return 0;
}
