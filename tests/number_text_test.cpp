// The workflow's rounding rule for numbers on screen, held to the cases the viewer's port of it
// is held to as well (viewer/tests/page_test.mjs reads the same file).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "workflow/number_text.h"

namespace {

TEST(NumberText, RoundsTheExactValueAndAnExactHalfToEven) {
    std::ifstream file(std::string(ZOK_TEST_DATA_DIR) + "/number_text_cases.json");
    std::stringstream text;
    text << file.rdbuf();
    const nlohmann::json cases = nlohmann::json::parse(text.str());
    ASSERT_GT(cases.size(), 20u);
    for (const nlohmann::json& c : cases) {
        const double value = c.at("value").get<double>();
        const int digits = c.at("digits").get<int>();
        if (c.contains("fixed")) {
            EXPECT_EQ(zok_workflow::FixedText(value, digits), c.at("fixed")) << c.dump();
        } else {
            EXPECT_EQ(zok_workflow::SignificantText(value, digits), c.at("significant"))
                << c.dump();
        }
    }
}

}  // namespace
