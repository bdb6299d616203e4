/*
 * Builds the localized error text for a processor code the catalogue does not know.
 */
#include "operations/programming_texts.h"

namespace zembo::ops {

std::string unknownProcessor(Language language, int32_t processor) {
    return say(language, Msg::UnknownProcessor, {std::to_string(processor)});
}

}  // namespace zembo::ops
