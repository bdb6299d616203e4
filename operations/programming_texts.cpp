#include "operations/programming_texts.h"

namespace zembo::ops {

std::string unknownProcessor(int32_t LANGUAGE, int32_t PROZTYP) {
    return say(LANGUAGE, Msg::UnknownProcessor, {std::to_string(PROZTYP)});
}

}  // namespace zembo::ops
