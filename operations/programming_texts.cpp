#include "operations/programming_texts.h"

namespace zembo::ops {

std::string unknownProcessor(Language language, int32_t PROZTYP) {
    return say(language, Msg::UnknownProcessor, {std::to_string(PROZTYP)});
}

}  // namespace zembo::ops
