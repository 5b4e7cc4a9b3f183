/*
 * Supplies the fixed vehicle colour names, built afresh for each caller.
 */
#include "api/color_list.h"

namespace ZorvanNumbers {

std::vector<std::string> getColorList() {
  return {"Unknown", "Beige", "Yellow", "Blue", "Purple", "Red", "Orange", "Brown", "Green", "White", "Black", "Gray"};
}

}  // namespace ZorvanNumbers
