// The two workbook templates that Pkavra copies when it makes a new input or
// output workbook.
#pragma once

#include <filesystem>

namespace pkavra::templates {

// "Input Template.xlsx": the five input sheets with every named range, filled
// with a complete example (the default site classification and a hedgerow
// intercropping land use).
void WriteInputTemplate(const std::filesystem::path& file);

// "Output Template.xlsx": the thirteen result sheets with titles, headings,
// units, the range InfoEnv and line charts beside the data.
void WriteOutputTemplate(const std::filesystem::path& file);

}  // namespace pkavra::templates
