#include "ui/settings/logic/SettingsFailure.h"

#include "pairwell/Error.h"

namespace quillmere::settings {

std::string describeFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const pairwell::Error &e) {
        return e.description();
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "Something went wrong.";
    }
}

} // namespace quillmere::settings
