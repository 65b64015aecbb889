#include "base/result.h"

#include <system_error>

namespace tavrin {

std::string Describe(const Error& e) {
    return e.code.kind->Describe(e.code.value, e.subject, e.cause);
}

std::string SystemReason(int err) {
#ifdef _WIN32
    return std::system_category().default_error_condition(err).message();
#else
    return std::generic_category().message(err);
#endif
}

}  // namespace tavrin
