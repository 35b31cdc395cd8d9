#include "report/text_block.h"

#include <utility>

namespace Vexo {

// Gives back whatever room the text grew into beyond its length; a text built to its exact
// length keeps its block as it is.
TextBlock::TextBlock(std::string content) : text(std::move(content)) {
    text.shrink_to_fit();
}

}  // namespace Vexo
