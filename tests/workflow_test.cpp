// The shared extraction workflow: reading and checking settings, and the run around the
// component (non-finite pixels, relative threshold, cuts with a consistent processed image).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "test_support.h"
#include "workflow/extraction_run.h"
#include "workflow/extraction_settings.h"
#include "workflow/kept_light_quantities.h"
#include "workflow/workflow_errors.h"

namespace {

using zok_workflow::ExtractionSettings;
using zok_workflow::SettingError;

// Applies the pairs in the order given. It takes a vector of pairs and not a map, so that a name
// can come twice, as "rotate" does below, and keep its order. A SettingError from Set or from
// Check passes through to the caller, which the refusal tests rely on.
ExtractionSettings SettingsFrom(const std::vector<std::pair<std::string, std::string>>& values) {
    ExtractionSettings settings;
    for (const auto& [name, text] : values) {
        settings.Set(name, text);
    }
    // Checked once after the last value, so that Check sees the whole record and not a half-filled
    // one.
    settings.Check();
    return settings;
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST(ExtractionSettings, EveryRowHasANameHelpAndAValueThatReadsBack) {
    // The row must be taken by reference, because the next line compares its address with the
    // pointer FindSetting returns; a copy would never match.
    for (const zok_workflow::SettingInfo& info : zok_workflow::ExtractionSettingTable()) {
        EXPECT_EQ(zok_workflow::FindSetting(info.name), &info) << info.name;
        EXPECT_FALSE(info.help.empty()) << info.name;
        EXPECT_FALSE(info.range.empty()) << info.name;
        // The default, read back, gives the default settings record
        if (!info.defaultText.empty()) {
            // A fresh record for each row, so that one row's default cannot hide a mistake in
            // another's.
            ExtractionSettings settings;
            settings.Set(info.name, info.defaultText);
            // Comparing the whole JSON also catches a Set that writes to the wrong field, which
            // reading back only the named setting would miss.
            EXPECT_EQ(settings.ToJson(), ExtractionSettings().ToJson()) << info.name;
            EXPECT_EQ(settings.ValueText(info.name), info.defaultText) << info.name;
        }
    }
    // Python's spelling and the option's spelling name the same row
    EXPECT_EQ(zok_workflow::FindSetting("min_share"), zok_workflow::FindSetting("--min-share"));
    EXPECT_EQ(zok_workflow::FindSetting("bogus"), nullptr);
}

TEST(ExtractionSettings, DefaultsAreTheComponentsAndTheDefaultCut) {
    // Threshold and light count start at values that are not the defaults, so the comparisons
    // below pass only if ApplyTo really writes both fields.
    ZOKVisHDRILightParameters applied;
    applied.threshold = 99.0f;
    applied.lightsToKeep = 7;
    ExtractionSettings().ApplyTo(applied);
    const ZOKVisHDRILightParameters component;
    EXPECT_EQ(zok_test::Bits(applied.threshold), zok_test::Bits(component.threshold));
    EXPECT_EQ(applied.lightsToKeep, component.lightsToKeep);
    EXPECT_EQ(applied.reductionFactor, component.reductionFactor);
    EXPECT_EQ(applied.mode, component.mode);
    // Pins the exact text: the order of the members, null for settings without a value, and an
    // empty list for no rotations.
    EXPECT_EQ(ExtractionSettings().ToJson(),
              "{\"threshold\": 1.4, \"threshold-relative\": null, \"lights\": 2, \"min-share\": "
              "0.01, \"strongest\": 0, \"min-pixels\": 1, \"mode\": \"clamp\", \"reduction\": 4, "
              "\"map-width\": null, "
              "\"no-blur\": false, "
              "\"no-dilate\": false, \"dilation-passes\": 1, \"no-solid-angle\": false, "
              "\"dome-height\": 0, \"dome-radius\": 0, \"orientation\": null, \"rotate\": [], "
              "\"repair-non-finite\": false, \"repair-negative\": false}");
}

TEST(ExtractionSettings, ValuesReadAsTheToolReadsThem) {
    // Rounded once, straight to float: just above the midpoint between 1 and the next float
    const ExtractionSettings once = SettingsFrom({{"threshold", "1.0000000596046447753906250001"}});
    // Read through a double first, the text would round to the midpoint itself, 1 + 2^-24, and the
    // tie would then go to the even neighbour, 1.0f. Getting the next float shows that there is no
    // such second rounding.
    EXPECT_EQ(once.threshold, std::nextafter(1.0f, 2.0f));

    // One record gathers the looser spellings: a word for a number, upper case, a leading plus, a
    // flag with empty text, a flag turned off by "false", spaces in a list, and a setting given
    // twice.
    const ExtractionSettings s = SettingsFrom({{"lights", "all"},
                                               {"mode", "BLACKOUT"},
                                               {"reduction", "+2"},
                                               {"no-blur", ""},
                                               {"no-dilate", "false"},
                                               {"dome-radius", "2"},
                                               {"dome-height", "-0.5"},
                                               {"orientation", "0, -1, 0, 5,1,0,0,6, 0,0,1,7"},
                                               {"rotate", "Z:30"},
                                               {"rotate", "x:-20"}});
    // "all" is stored as -1, the same value that makes the component keep every light when set as
    // lightsToKeep.
    EXPECT_EQ(s.lights, -1);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.reduction, 2);
    EXPECT_TRUE(s.noBlur);
    EXPECT_FALSE(s.noDilate);
    // A second "rotate" is added to the first and does not replace it. The order given is kept,
    // and the axis letter is written in lower case.
    EXPECT_EQ(s.ValueText("rotate"), "z:30,x:-20");
    EXPECT_EQ(s.ValueText("orientation"), "0,-1,0,5,1,0,0,6,0,0,1,7");

    ZOKVisHDRILightParameters p;
    s.ApplyTo(p);
    // Settings give angles in degrees while Rotation takes radians, so 30 becomes 30 * pi / 180,
    // about 0.5236.
    const auto turn = [](double x, double y, double z, double degrees) {
        return ZOKMathTransformation::Rotation(ZOKMathVector(x, y, z), degrees * (ZOKPI / 180.0));
    };
    // The orientation stands rightmost and each rotation is multiplied on from the left in the
    // order given, z by 30 and then x by -20. The brackets matter too: floating-point products
    // grouped otherwise can differ in the last bits, and the results are compared by their bits.
    const ZOKMathTransformation expected =
        turn(1, 0, 0, -20) *
        (turn(0, 0, 1, 30) * ZOKMathTransformation(0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7));
    const ZOKMathVector probe(0.3, -0.4, 0.5);
    const ZOKMathVector a = p.orientation * probe;
    const ZOKMathVector b = expected * probe;
    EXPECT_EQ(zok_test::Bits(a.x), zok_test::Bits(b.x));
    EXPECT_EQ(zok_test::Bits(a.y), zok_test::Bits(b.y));
    EXPECT_EQ(zok_test::Bits(a.z), zok_test::Bits(b.z));
    // The settings are negative flags and the component's fields positive ones, so noBlur set to
    // true gives 0 here, and noDilate left false gives 1.
    EXPECT_EQ(p.blurEnabled, 0);
    EXPECT_EQ(p.dilateEnabled, 1);
}

struct RefusedCase {
    // Applied in order through SettingsFrom, so a case can depend on several settings together.
    std::vector<std::pair<std::string, std::string>> values;
    std::string message;  // the whole message
};

/// Refused by name only (the fronts that read options or keywords word these their own way).
const RefusedCase kRefusedByName[] = {
    {{{"no-blur", "maybe"}}, "--no-blur: 'maybe' is not a flag value (expected true or false)"},
    {{{"frobnicate", "1"}}, "unknown setting 'frobnicate'"},
};

TEST(ExtractionSettings, ValuesThatMakeNoSenseAreRefusedNamingOptionAndRange) {
    // The cases local to this file come first, then the shared ones from the test support are
    // added, and all go through the same check.
    std::vector<RefusedCase> cases(std::begin(kRefusedByName), std::end(kRefusedByName));
    for (const zok_test::SettingErrorCase& c : zok_test::SettingErrorCases()) {
        cases.push_back({c.values, c.message});
    }
    for (const RefusedCase& c : cases) {
        try {
            SettingsFrom(c.values);
            // Reached only when neither Set nor Check threw. Without it, a value wrongly accepted
            // would pass the test unnoticed.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const SettingError& e) {
            // The whole message is compared, so any change of wording has to be made in the case
            // tables too.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(ExtractionSettings, SuspiciousValuesWarn) {
    // The defaults must stay silent, or each plain run would carry a warning.
    EXPECT_TRUE(ExtractionSettings().Warnings().empty());
    // Both values are accepted and only warned about. The dome height is given while the radius is
    // still 0, and the orientation's first row is 2,0,0, which doubles x and so cannot belong to a
    // rotation.
    const std::vector<std::string> warnings =
        SettingsFrom({{"dome-height", "0.5"}, {"orientation", "2,0,0,0,0,1,0,0,0,0,1,0"}})
            .Warnings();
    // An assert and not an expect, as the next lines index both entries. Their order is part of
    // the check.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "--dome-height has no effect without a --dome-radius above 0");
    EXPECT_NE(warnings[1].find("--orientation: its 3 x 3 part is not a rotation"),
              std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The run

/// A 64 x 32 sky of 0.1 with three bright squares of different strength.
zok_test::ImageRef ThreeLampSky(int32_t channels = 3) {
    // The lamps cover 8 x 6 = 48, 4 x 3 = 12 and 1 pixels. Tests below count on exactly three
    // lights, on this order of strength and on 50 as the largest value, so changing a number here
    // changes their expected results.
    return zok_test::MakeImage(64, 32, channels, [](int32_t x, int32_t y) -> zok_test::Rgb {
        if (y >= 8 && y < 14 && x >= 6 && x < 14) {
            return {50.0f, 40.0f, 30.0f};  // strong, large
        }
        if (y >= 10 && y < 13 && x >= 30 && x < 34) {
            return {8.0f, 8.0f, 8.0f};  // middle
        }
        if (y == 20 && x == 50) {
            return {3.0f, 3.0f, 3.0f};  // one weak pixel
        }
        return {0.1f, 0.1f, 0.1f};
    });
}

// Makes a new instance for each call, so no run can see what an earlier one left. The instance is
// gone when this returns, so callers use only what the outcome itself holds.
zok_workflow::ExtractionOutcome RunWorkflow(ZOKPixelImage* image,
                                            const ExtractionSettings& settings,
                                            bool wantAllAreas = false) {
    zok_workflow::Instance instance = zok_workflow::CreateInstance();
    zok_workflow::RunOptions options;
    // The name opens the run's warnings, which is why the expected texts below begin with "sky: ".
    options.name = "sky";
    // Asks for the extra image with every light's area removed, before any cut. Only the test that
    // compares it with the processed image needs it.
    options.wantAllAreas = wantAllAreas;
    return zok_workflow::RunExtraction(*instance, *image, settings, options);
}

/// The component's own extraction, as a host runs it.
struct Literal {
    // The record's processedImage is a raw pointer. RunLiteral hands it to the ImageRef below,
    // which callers use to read the pixels.
    ZOKVisHDRILightResult result;
    zok_test::ImageRef processed;
};
// Returns through a parameter because ASSERT_EQ can only be used in a function returning void. A
// failed assert leaves this function but not the test, so the caller checks the number of lights
// before it indexes them.
void RunLiteral(ZOKPixelImage* image, const ExtractionSettings& settings, int32_t lights,
                Literal& literal) {
    ZOKVisHDRILightParameters parameters;
    settings.ApplyTo(parameters);
    // Must follow ApplyTo, which writes lightsToKeep from the settings. The count asked for here
    // replaces it, and the workflow's own cuts play no part in this extraction.
    parameters.lightsToKeep = lights;
    parameters.image = image;
    zok_workflow::Instance instance = zok_workflow::CreateInstance();
    ASSERT_EQ(instance->ExtractLights(parameters, literal.result), 0);
    literal.processed = zok_test::ImageRef(literal.result.processedImage);
}

// One set of cut settings with the number of lights that must be left. "before" is less than the
// sky's three lamps only where the "lights" setting already limits the component.
struct CutCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> values;
    std::size_t kept;
    std::size_t before = 3;  // lights before the cut
};

const CutCase kCuts[] = {
    {"no cut", {{"lights", "all"}, {"min-share", "0"}}, 3},
    {"share cut stops at the weak pixel", {{"lights", "all"}, {"min-share", "0.01"}}, 2},
    {"share cut keeps only the strongest", {{"lights", "all"}, {"min-share", "0.5"}}, 1},
    {"pixel cut", {{"lights", "all"}, {"min-share", "0"}, {"min-pixels", "12"}}, 2},
    {"pixel cut drops even the first", {{"lights", "all"}, {"min-pixels", "100000"}}, 0},
    {"lights kept before the cut", {{"lights", "1"}, {"min-share", "0"}}, 1, 1},
    {"blackout, share cut", {{"lights", "all"}, {"mode", "blackout"}, {"min-share", "0.01"}}, 2},
};

TEST(ExtractionRun, CutsKeepTheProcessedImageConsistent) {
    const zok_test::ImageRef sky = ThreeLampSky();
    for (const CutCase& c : kCuts) {
        ExtractionSettings settings;
        for (const auto& [name, text] : c.values) {
            settings.Set(name, text);
        }
        const zok_workflow::ExtractionOutcome outcome = RunWorkflow(sky.get(), settings, true);
        ASSERT_EQ(outcome.lights.size(), c.kept) << c.what;

        // Exactly the component keeping that many: lights and processed image to the bit
        Literal literal;
        // The count is known to match c.kept from the assert above. In this sky the cuts take
        // lights from the end of the component's order, so asking the component for just that many
        // must give the same lights and the same image.
        RunLiteral(sky.get(), settings, static_cast<int32_t>(c.kept), literal);
        ASSERT_EQ(literal.result.lights.size(), c.kept) << c.what;
        for (std::size_t i = 0; i < c.kept; ++i) {
            EXPECT_EQ(zok_test::Bits(outcome.lights[i].intensity),
                      zok_test::Bits(literal.result.lights[i].intensity))
                << c.what << ", light " << i + 1;
            EXPECT_EQ(outcome.lights[i].pixelCount, literal.result.lights[i].pixelCount) << c.what;
        }
        EXPECT_EQ(zok_test::PixelsOf(outcome.processed.get()),
                  zok_test::PixelsOf(literal.processed.get()))
            << c.what;

        // A dropped light's area is the source again; a kept light's area is not
        const std::vector<float> source = zok_test::PixelsOf(sky.get());
        const std::vector<float> processed = zok_test::PixelsOf(outcome.processed.get());
        const std::vector<float> allRemoved = zok_test::PixelsOf(outcome.allAreasRemoved.get());
        std::size_t nRemoved = 0;
        std::size_t nAreaPixels = 0;
        // Steps over whole pixels of three channels, so v is the index of a red value and only red
        // is compared.
        for (std::size_t v = 0; v < source.size(); v += 3) {
            const bool inAnyArea = allRemoved[v] != source[v];
            const bool removed = processed[v] != source[v];
            nAreaPixels += inAnyArea ? 1 : 0;
            nRemoved += removed ? 1 : 0;
            // Reads as "removed implies in some area": a pixel may differ from the source only
            // where the image with all areas removed differs too.
            EXPECT_TRUE(!removed || inAnyArea) << c.what << ": value " << v;
        }
        std::size_t nKeptPixels = 0;
        for (const ZOKVisHDRILight& light : outcome.lights) {
            nKeptPixels += static_cast<std::size_t>(light.pixelCount);
        }
        // At most and not equal, because an area pixel whose red comes out unchanged is not
        // counted as removed.
        EXPECT_LE(nRemoved, nKeptPixels) << c.what;
        // Holds even when every light was cut, and shows that the extra image really had areas
        // removed. If it equalled the source, the comparison of the two images would prove little.
        EXPECT_GT(nAreaPixels, 0u) << c.what;
        EXPECT_EQ(outcome.facts.lightsBeforeCuts, c.before) << c.what;
    }
}

TEST(ExtractionRun, QuantitiesAreThoseOfTheKeptLights) {
    const zok_test::ImageRef sky = ThreeLampSky();
    // The share cut drops the weak pixel and leaves two lights, so this checks quantities after a
    // cut and not just those of a full run.
    const ExtractionSettings settings = SettingsFrom({{"lights", "all"}, {"min-share", "0.01"}});
    const zok_workflow::ExtractionOutcome outcome = RunWorkflow(sky.get(), settings);
    ASSERT_EQ(outcome.lights.size(), 2u);
    ASSERT_EQ(outcome.quantities.size(), 2u);

    // The component keeping as many lights, its instance read directly: the same bits
    ZOKVisHDRILightParameters parameters;
    settings.ApplyTo(parameters);
    // Set after ApplyTo, which has just written -1 for "all".
    parameters.lightsToKeep = 2;
    parameters.image = sky.get();
    zok_workflow::Instance instance = zok_workflow::CreateInstance();
    zok_workflow::OwnedResult literal;
    ASSERT_EQ(instance->ExtractLights(parameters, literal.record), 0);
    // Has to be asked of the instance that ran the extraction, with that run's own result and
    // parameters, since the quantities come from what the instance still holds.
    const std::vector<zok::scene::LightQuantities> expected =
        zok_workflow::KeptLightQuantities(*instance, *sky.get(), literal.record, parameters);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Two records filled with zeros would also compare equal, so a solid angle above 0 shows
        // that the quantities were really worked out.
        EXPECT_GT(outcome.quantities[i].solidAngle, 0.0) << "light " << i + 1;
        EXPECT_EQ(std::memcmp(&outcome.quantities[i], &expected[i], sizeof expected[i]), 0)
            << "light " << i + 1;
    }
}

/// An instance of the interface that the linked component did not make, as a host's own
/// implementation or one from another library would be.
class ForeignInstance : public ZOKIVisHDRILightProcessing {
public:
    // Passes the call on to a real instance, so the extraction itself works. What can be refused
    // is then only the type of the object, not a bad result.
    int32_t ExtractLights(const ZOKVisHDRILightParameters& parameters,
                          ZOKVisHDRILightResult& result) override {
        return inner_->ExtractLights(parameters, result);
    }
    void GetPixelColors(int32_t x, int32_t y, ZOKVisColorf& source,
                        ZOKVisColorf& processed) override {
        inner_->GetPixelColors(x, y, source, processed);
    }

private:
    zok_workflow::Instance inner_ = zok_workflow::CreateInstance();
};

TEST(ExtractionRun, AnInstanceOfAnotherMakeIsRefusedNotMisread) {
    const zok_test::ImageRef sky = ThreeLampSky();
    ForeignInstance foreign;
    zok_workflow::RunOptions options;
    options.name = "sky";
    try {
        // The workflow needs more than the interface offers, such as each light's quantities, and
        // takes it from the component's own class. Any other class has to end in an
        // ExtractionError before such a read.
        zok_workflow::RunExtraction(foreign, *sky.get(), ExtractionSettings(), options);
        ADD_FAILURE() << "a foreign instance's internals were read";
    } catch (const zok_workflow::ExtractionError& e) {
        EXPECT_NE(std::string(e.what()).find("instance"), std::string::npos) << e.what();
    }
}

TEST(ExtractionRun, RelativeThresholdIsTheFractionOfTheMapMaximum) {
    const zok_test::ImageRef sky = ThreeLampSky();
    // Run only to learn the map's maximum, which the relative threshold is a fraction of. Both
    // runs use the same reduction and blur settings, so the maximum is the same.
    const zok_workflow::ExtractionOutcome defaults = RunWorkflow(sky.get(), ExtractionSettings());
    const ExtractionSettings relative = SettingsFrom({{"threshold-relative", "0.25"}});
    const zok_workflow::ExtractionOutcome outcome = RunWorkflow(sky.get(), relative);
    // Multiplying by 0.25 only changes a float's exponent here, so the product is exact and can be
    // compared by its bits.
    EXPECT_EQ(zok_test::Bits(outcome.facts.threshold), zok_test::Bits(0.25f * defaults.mapMaximum));
    ExtractionSettings same;
    // Assigned directly and not through Set, so the value does not pass through text on its way.
    same.threshold = 0.25f * defaults.mapMaximum;
    const zok_workflow::ExtractionOutcome expected = RunWorkflow(sky.get(), same);
    EXPECT_EQ(zok_test::PixelsOf(outcome.processed.get()),
              zok_test::PixelsOf(expected.processed.get()));
    ASSERT_EQ(outcome.lights.size(), expected.lights.size());

    // A map without anything bright has no maximum to be relative to
    const zok_test::ImageRef black = zok_test::MakeUniformImage(64, 32, 3, {0.0f, 0.0f, 0.0f});
    // A quarter of a maximum of 0 would be a threshold of 0, so the run has to stop with an error.
    // It depends on the image, which is why the same settings passed Check and worked for the sky
    // above.
    EXPECT_THROW(RunWorkflow(black.get(), relative), zok_workflow::ExtractionError);
}

// The value, place, repair flag and largest value go into the run; message and fails say what must
// come out. When fails is false the message is looked for in the warnings, otherwise in the
// exception's text.
struct NonFiniteCase {
    const char* what;
    float value;
    int32_t x, y;  // where it goes, in the green channel
    bool repair;
    float largest;        // what the repair puts for +inf
    const char* message;  // part of the warning, or of the error when the run fails
    bool fails;
};

using zok_test::kInf;
using zok_test::kNaN;
constexpr float kMax = std::numeric_limits<float>::max();
// The largest finite half float, (2 - 2^-10) * 2^15.
constexpr float kHalfMax = 65504.0f;

// NaN, +inf and -inf, each with and without repair. Unrepaired, only +inf ends the run, as it
// makes the map's maximum infinite. Repaired with the largest float it would overflow the lights'
// sums, so the run falls back to 50, the red of the strong lamp; 65504 is small enough to be used
// as it is. The -inf goes to (40, 28), which lies outside all the lamps.
const NonFiniteCase kNonFinite[] = {
    {"NaN inside the strong lamp", kNaN, 9, 10, false, kMax,
     "sky: 1 pixel is not finite (NaN or infinite); --repair-non-finite", false},
    {"NaN inside the strong lamp, repaired", kNaN, 9, 10, true, kMax,
     "sky: 1 pixel was not finite (NaN or infinite) and repaired", false},
    {"+inf inside the strong lamp", kInf, 9, 10, false, kMax,
     "sky: the detection map's maximum is not finite: 1 pixel is not finite (NaN or "
     "infinite); --repair-non-finite replaces them",
     true},
    {"+inf inside the strong lamp, repaired: the largest float overflows, the image's largest "
     "value does not",
     kInf, 9, 10, true, kMax,
     "sky: +inf replaced by the image's largest finite value 50, as 3.4028235e+38 makes the "
     "lights' sums overflow",
     false},
    {"+inf inside the strong lamp of a half-float file, repaired", kInf, 9, 10, true, kHalfMax,
     "sky: 1 pixel was not finite (NaN or infinite) and repaired", false},
    {"-inf in the sky", -kInf, 40, 28, false, kMax, "sky: 1 pixel is not finite", false},
    {"-inf in the sky, repaired", -kInf, 40, 28, true, kMax,
     "sky: 1 pixel was not finite (NaN or infinite) and repaired", false},
};

TEST(ExtractionRun, NonFinitePixelsNeverGiveAQuietBadResult) {
    for (const NonFiniteCase& c : kNonFinite) {
        // Built again for each case, since the next line writes the bad value into it.
        const zok_test::ImageRef sky = ThreeLampSky();
        zok_test::PixelAt(sky.get(), c.x, c.y)[1] = c.value;
        const std::vector<float> before = zok_test::PixelsOf(sky.get());
        ExtractionSettings settings;
        settings.repairNonFinite = c.repair;
        zok_workflow::Instance instance = zok_workflow::CreateInstance();
        zok_workflow::RunOptions options;
        options.name = "sky";
        // Stands for the largest value the image's file format can hold. It is what +inf becomes
        // unless the sums then overflow.
        options.largestFinite = c.largest;
        try {
            const zok_workflow::ExtractionOutcome outcome =
                zok_workflow::RunExtraction(*instance, *sky.get(), settings, options);
            // Reached only when the run returned, so a case that should have failed is reported
            // here. A case that should have succeeded but threw is reported in the catch block.
            EXPECT_FALSE(c.fails) << c.what << ": succeeded";
            EXPECT_EQ(outcome.facts.nonFinitePixels, 1u) << c.what;
            EXPECT_EQ(outcome.facts.nonFiniteRepaired, c.repair) << c.what;
            std::string warnings;
            // Joined into one text, because a run can give several warnings and the expected part
            // may stand in any of them.
            for (const zok_workflow::ImageWarning& warning : outcome.facts.warnings) {
                warnings += warning.text + "\n";
            }
            EXPECT_NE(warnings.find(c.message), std::string::npos) << c.what << ": " << warnings;
            // Without a light the loop below would check nothing and still pass.
            EXPECT_FALSE(outcome.lights.empty()) << c.what;
            for (const ZOKVisHDRILight& light : outcome.lights) {
                EXPECT_TRUE(std::isfinite(light.intensity)) << c.what;
                EXPECT_TRUE(std::isfinite(light.colour.green)) << c.what;
            }
            if (c.repair) {
                // Extracted from the repaired copy, the restored sky holds the repaired value
                const float* sky = zok_test::PixelAt(outcome.processed.get(), 40, 28);
                // This tests the repair only in the -inf case, whose bad pixel is this one. In the
                // lamp cases it is plain sky and finite anyway.
                EXPECT_TRUE(std::isfinite(sky[1])) << c.what;
            }
        } catch (const zok_workflow::ExtractionError& e) {
            EXPECT_TRUE(c.fails) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
        // The source is never changed
        const std::vector<float> after = zok_test::PixelsOf(sky.get());
        ASSERT_EQ(before.size(), after.size());
        // Compared as bytes because NaN is not equal to itself, so comparing the floats would
        // report a change in an untouched image. This runs after a failed extraction too.
        EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(float)), 0)
            << c.what;
    }
}

TEST(ExtractionRun, NegativePixelsAreCountedWarnedWhenTheyMatterAndRepairedOnRequest) {
    const struct {
        const char* what;
        float value;
        bool repair;
        const char* warning;  // part of it, or "" for none
    } cases[] = {
        {"a deep negative", -50.0f, false, "sky: 1 pixel with a negative R, G or B (down to -50, "},
        {"a deep negative, repaired", -50.0f, true, "(down to -50, "},
        {"a rounding's negative", -1e-7f, false, ""},
        {"a rounding's negative, repaired", -1e-7f, true, "set to 0"},
    };
    for (const auto& c : cases) {
        const zok_test::ImageRef sky = ThreeLampSky();
        zok_test::PixelAt(sky.get(), 40, 28)[0] = c.value;
        // Blue goes negative as well, at half the size. The pixel must still count once, and the
        // most negative value must be the red one: with -50 in red, blue is -25 and the run
        // reports 1 and -50.
        zok_test::PixelAt(sky.get(), 40, 28)[2] = c.value * 0.5f;
        ExtractionSettings settings;
        settings.repairNegative = c.repair;
        const zok_workflow::ExtractionOutcome outcome = RunWorkflow(sky.get(), settings);
        EXPECT_EQ(outcome.facts.negativePixels, 1u) << c.what;
        EXPECT_EQ(outcome.facts.mostNegative, c.value) << c.what;
        // The flag follows the setting in each of these cases, which all have a negative pixel to
        // repair.
        EXPECT_EQ(outcome.facts.negativeRepaired, c.repair) << c.what;
        std::string warnings;
        for (const zok_workflow::ImageWarning& warning : outcome.facts.warnings) {
            warnings += warning.text + "\n";
        }
        if (*c.warning == '\0') {
            EXPECT_EQ(warnings.find("negative"), std::string::npos) << c.what << ": " << warnings;
        } else {
            EXPECT_NE(warnings.find(c.warning), std::string::npos) << c.what << ": " << warnings;
        }
        // Checked with repair on as well, so the repair has to work on a copy and not on the
        // caller's image.
        EXPECT_EQ(zok_test::PixelAt(sky.get(), 40, 28)[0], c.value) << "the source is kept";
        if (c.repair) {
            // The same extraction as of the image with the negatives set to 0 by hand
            const zok_test::ImageRef zeroed = ThreeLampSky();
            zok_test::PixelAt(zeroed.get(), 40, 28)[0] = 0.0f;
            zok_test::PixelAt(zeroed.get(), 40, 28)[2] = 0.0f;
            // Uses default settings with the repair off, so the two runs share only the pixel
            // values. Equal bits then show that the repair sets the negative channels to 0 and
            // changes nothing else.
            const zok_workflow::ExtractionOutcome byHand =
                RunWorkflow(zeroed.get(), ExtractionSettings());
            EXPECT_EQ(zok_test::PixelsOf(outcome.processed.get()),
                      zok_test::PixelsOf(byHand.processed.get()))
                << c.what;
            ASSERT_EQ(outcome.lights.size(), byHand.lights.size()) << c.what;
            for (std::size_t i = 0; i < byHand.lights.size(); ++i) {
                EXPECT_EQ(zok_test::Bits(outcome.lights[i].intensity),
                          zok_test::Bits(byHand.lights[i].intensity))
                    << c.what;
            }
        }
    }
}

TEST(ExtractionRun, CutsGoByIrradianceWhereverALightRanksAndListTheStrongestFirst) {
    // These two count over all images how often the interesting cases come up. The checks at the
    // end keep the test from passing on images that have neither.
    std::size_t reordered = 0;
    std::size_t droppedBeforeKept = 0;
    for (const char* name : zok_test::kBundledHdris) {
        const zok_test::ImageRef source(ZOKPixelImage::CreateFromFile(
            ZOKString((zok_test::HdriDir() + "/" + name + ".exr").c_str()), ZOKReadOnly, 0));
        ASSERT_TRUE(source) << name;
        // The component's every light, in its order, and the pixels of each
        zok_workflow::Instance literal = zok_workflow::CreateInstance();
        ZOKVisHDRILightParameters everyLight;
        // -1 keeps every light. The other parameters stay at the component's defaults, which the
        // default settings also use, so the cut runs below start from the same set of lights.
        everyLight.lightsToKeep = -1;
        everyLight.image = source.get();
        ZOKVisHDRILightResult all;
        ASSERT_EQ(literal->ExtractLights(everyLight, all), 0) << name;
        const zok_test::ImageRef allProcessed(all.processedImage);
        // Read from the same instance after its run. Entry i belongs to light i of the result, as
        // do the entries of quantities, and the loops below depend on that shared index.
        const auto pixels = zok_workflow::KeptLightPixels(*literal);
        const auto quantities =
            zok_workflow::KeptLightQuantities(*literal, *source.get(), all, everyLight);
        // A light wider than kWidestLightDegrees is sky and stays in the environment
        std::vector<double> strength;
        std::vector<bool> sky;
        double strongest = 0.0;
        for (const auto& q : quantities) {
            strength.push_back(zok::scene::Luminance(q.irradiance));
            sky.push_back(q.angularDiameter > zok_workflow::kWidestLightDegrees);
            // Only lights narrow enough to be kept can set the strongest value. A wide, bright sky
            // counted here would raise the share limit and drop lamps that should stay.
            strongest = sky.back() ? strongest : std::max(strongest, strength.back());
        }

        // The first pass cuts by the default share of 0.01, the second by count alone, with the
        // share cut turned off.
        for (const bool byCount : {false, true}) {
            const std::string what = std::string(name) + (byCount ? ", --strongest 2" : ", 0.01");
            std::vector<int32_t> expected;
            for (std::size_t i = 0; i < strength.size(); ++i) {
                // By share, a light needs at least 1 percent of the strongest: with 5.0 as the
                // strongest, 0.05 is kept and 0.04 is dropped. By count each light that is not sky
                // goes on to the sort. Ranks start at 1, hence i + 1.
                if (!sky[i] && (byCount || strength[i] >= 0.01 * strongest)) {
                    expected.push_back(static_cast<int32_t>(i + 1));
                }
            }
            // Stable, so lights of equal strength stay in the component's order. The ranks start
            // at 1 and strength at 0, hence the a - 1 and b - 1.
            std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
                return strength[a - 1] > strength[b - 1];
            });
            // Shortened only after the sort; done before it, this would keep the component's first
            // two lights and not the two strongest.
            if (byCount && expected.size() > 2) {
                expected.resize(2);
            }
            // "lights" must be "all" in both cases, as the default of 2 would let the component
            // drop lights before the cut could rank them.
            const zok_workflow::ExtractionOutcome cut = RunWorkflow(
                source.get(),
                byCount ? SettingsFrom({{"lights", "all"}, {"strongest", "2"}, {"min-share", "0"}})
                        : SettingsFrom({{"lights", "all"}}));
            // An assert, as the loop below uses these ranks as indices.
            ASSERT_EQ(cut.ranks, expected) << what;
            for (std::size_t j = 0; j < expected.size(); ++j) {
                const ZOKVisHDRILight& light =
                    all.lights[static_cast<std::size_t>(expected[j] - 1)];
                EXPECT_EQ(std::memcmp(&cut.lights[j], &light, sizeof light), 0) << what;
            }
            // Adds one when the ranks are not ascending, as in {2, 1}, where the component's
            // second light is the stronger.
            reordered += !std::is_sorted(expected.begin(), expected.end());
            // The processed image: every dropped light's area the source again, to the bit
            std::vector<float> wanted = zok_test::PixelsOf(allProcessed.get());
            const std::vector<float> original = zok_test::PixelsOf(source.get());
            int32_t width = 0;
            int32_t height = 0;
            source->GetSize(width, height);
            bool droppedOne = false;
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                // A linear search, because expected is sorted by strength and its ranks need not
                // ascend.
                if (std::find(expected.begin(), expected.end(), static_cast<int32_t>(i + 1)) !=
                    expected.end()) {
                    // Adds one for each run of dropped lights that a kept light follows: dropped,
                    // dropped, kept counts once. Dropped lights at the end add nothing, since a
                    // plain shorter list would handle those.
                    droppedBeforeKept += droppedOne;
                    droppedOne = false;
                    continue;
                }
                droppedOne = true;
                for (const zok::scene::PixelPosition& p : pixels[i]) {
                    // Index of the pixel's first channel, rows first and three floats a pixel. In
                    // an image 1024 wide, (5, 2) gives (2 * 1024 + 5) * 3 = 6159.
                    const std::size_t at =
                        (static_cast<std::size_t>(p.y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(p.x)) *
                        3;
                    std::copy_n(original.begin() + static_cast<std::ptrdiff_t>(at), 3,
                                wanted.begin() + static_cast<std::ptrdiff_t>(at));
                }
            }
            EXPECT_EQ(zok_test::PixelsOf(cut.processed.get()), wanted) << what;
        }
    }
    // The bundled images have both cases: a stronger light ranked below a weaker one, and a
    // light dropped before one that is kept.
    EXPECT_GT(reordered, 0u);
    EXPECT_GT(droppedBeforeKept, 0u);
}

TEST(ExtractionRun, AReductionLeavingNoMapIsASettingError) {
    const zok_test::ImageRef sky = ThreeLampSky();
    try {
        // 32 rows divided by 33 leave no full row. The limit depends on the image, as the
        // message's 64 x 32 shows, so the run has to find it and still blame the setting.
        RunWorkflow(sky.get(), SettingsFrom({{"reduction", "33"}}));
        ADD_FAILURE() << "accepted";
    } catch (const SettingError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "--reduction: 33 leaves no detection map for this 64 x 32 image (at most 32)");
    }
}

// A map width is a reduction chosen for the image's width: the same extraction, to the bit, as
// that reduction given, and the run says which it was.
TEST(ExtractionRun, AMapWidthIsTheReductionThatGivesAMapThatWide) {
    // The expected values fit the width divided by the map width, rounded to the nearest whole
    // number, with 1 as the least: 1000 / 256 = 3.9 gives 4, 1160 / 256 = 4.5 gives 5, 1024 / 300
    // = 3.4 gives 3, and 100 / 256 = 0.4 gives 1.
    const struct {
        int32_t width, mapWidth, reduction;
    } cases[] = {{1024, 256, 4}, {4096, 256, 16}, {8192, 256, 32}, {256, 256, 1},
                 {100, 256, 1},  {1000, 256, 4},  {1160, 256, 5},  {1024, 300, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsFrom({{"map-width", std::to_string(c.mapWidth)}}).ReductionFor(c.width),
                  c.reduction)
            << c.width << " / " << c.mapWidth;
    }
    // With no map width set, the reduction setting holds whatever the image's width.
    EXPECT_EQ(ExtractionSettings().ReductionFor(8192), 4);

    const zok_test::ImageRef sky = ThreeLampSky();  // 64 x 32
    // 64 / 32 = 2, so this run and the next must do the same work.
    const zok_workflow::ExtractionOutcome wide =
        RunWorkflow(sky.get(), SettingsFrom({{"map-width", "32"}}));
    const zok_workflow::ExtractionOutcome given =
        RunWorkflow(sky.get(), SettingsFrom({{"reduction", "2"}}));
    // The run reports the reduction it really used, even though this caller gave only a map width.
    EXPECT_EQ(wide.facts.reduction, 2);
    EXPECT_EQ(given.facts.reduction, 2);
    EXPECT_EQ(zok_test::PixelsOf(wide.processed.get()), zok_test::PixelsOf(given.processed.get()));
    ASSERT_EQ(wide.lights.size(), given.lights.size());
    for (std::size_t i = 0; i < wide.lights.size(); ++i) {
        EXPECT_EQ(zok_test::Bits(wide.lights[i].intensity),
                  zok_test::Bits(given.lights[i].intensity));
        EXPECT_EQ(wide.lights[i].pixelCount, given.lights[i].pixelCount);
    }
    try {
        // 64 / 1 = 64 is more than the 32 rows. The message names --map-width, the option that was
        // given, and explains the reduction that came from it.
        RunWorkflow(sky.get(), SettingsFrom({{"map-width", "1"}}));
        ADD_FAILURE() << "accepted";
    } catch (const SettingError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "--map-width: 1 gives a reduction of 64, which leaves no detection map for this "
                  "64 x 32 image (at most 32)");
    }
}

TEST(ExtractionRun, JsonMembersRecordSettingsFactsAndTool) {
    const zok_test::ImageRef sky = ThreeLampSky();
    // With all lights let through, the count before the cuts is the sky's 3. The default of 2
    // would have limited it in the component.
    const ExtractionSettings settings = SettingsFrom({{"lights", "all"}});
    const zok_workflow::ExtractionOutcome outcome = RunWorkflow(sky.get(), settings);
    EXPECT_EQ(
        zok_workflow::RunJsonMembers(settings, outcome.facts, "hdri-lights", "1.2.3"),
        ", \"settings\": " + settings.ToJson() +
            ", \"run\": {\"threshold\": 1.4, \"nonFinitePixels\": 0, "
            "\"nonFiniteRepaired\": false, \"negativePixels\": 0, \"mostNegative\": 0, "
            "\"negativeRepaired\": false, \"lightsBeforeCuts\": 3, \"reduction\": 4}, \"tool\": "
            "\"hdri-lights\", \"toolVersion\": \"1.2.3\"");
}

}  // namespace
