/* The C API from C11, as a C host uses it: null handles and bad arguments, settings, extraction
   from a file and from a buffer, the processed image, the pixel query and the errors.

     capi_test HDRI_DIR SCRATCH_DIR SETTING_ERRORS

   SETTING_ERRORS is the file of the setting errors every front shares
   (tests/data/setting-errors.txt). */
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <zok_hdri_lights.h>

/* Counts failed checks over all the tests. A failed check does not stop the run; main turns a
   count other than 0 into exit code 1. */
static int failures = 0;

/* Reports and goes on, so code that could not run after a failure needs its own test besides the
   CHECK, as after fopen in test_shared_setting_errors. The do-while makes the macro a single
   statement, usable in an if with an else. */
#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

/* The call runs exactly once, its result kept in code_, since most calls change the handle. The
   expected value is evaluated again when a failure is printed, so it must have no side effects. */
#define CHECK_CODE(call, expected)                                                                \
    do {                                                                                          \
        const int code_ = (call);                                                                 \
        if (code_ != (expected)) {                                                                \
            fprintf(stderr, "%s:%d: %s gave %d, expected %d\n", __FILE__, __LINE__, #call, code_, \
                    (expected));                                                                  \
            ++failures;                                                                           \
        }                                                                                         \
    } while (0)

/* These three are set once by main before the first test and point into argv, which lasts as long
   as the program. */
static const char* hdri_dir;
static const char* scratch_dir;
static const char* setting_errors_path;

/* snprintf cuts a path that does not fit and still terminates it, so an overlong directory shows
   up as a file that cannot be read or written, not as an overrun. */
static void path_in(char* out, size_t size, const char* dir, const char* name) {
    snprintf(out, size, "%s/%s", dir, name);
}

/* Compares all bytes of the two records, so 0 and -0 count as different and a NaN equals itself
   when its bits agree. */
static int same_light(const zok_hdri_light* a, const zok_hdri_light* b) {
    return memcmp(a, b, sizeof *a) == 0;
}

/* Every function with a null handle fails cleanly; result functions fail on a fresh handle. */
static void test_null_handles_and_fresh_handle(void) {
    zok_hdri_light light;
    float colour[4];
    float other[4];
    float value = 0.0f;
    double angle = 0.0;
    int32_t size = 0;
    const double identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    /* Short names for the two expected codes, this one and n below, keep the long lists readable. */
    const int a = ZOK_HDRI_LIGHTS_ERROR_ARGUMENT;

    /* Has no result to check: the test is that the call returns, as free(NULL) does. */
    zok_hdri_lights_destroy(NULL);
    /* Even without a handle there must be a message to read, not a null pointer, which strlen
       could not take. */
    CHECK(strlen(zok_hdri_lights_last_error(NULL)) > 0);
    /* The count has no way to return an error code beside a number, so a null handle simply has no
       lights. */
    CHECK(zok_hdri_lights_count(NULL) == 0);
    char text[8];
    size_t length = 0;
    CHECK(strcmp(zok_hdri_lights_warnings(NULL), "") == 0);
    /* From here on the other arguments are acceptable in themselves, which leaves the null handle
       as the reason for the refusal. The output variables are only places to point to; their
       values are not looked at. */
    CHECK_CODE(zok_hdri_lights_set(NULL, "threshold", "2"), a);
    CHECK_CODE(zok_hdri_lights_get_setting(NULL, "threshold", text, sizeof text, &length), a);
    CHECK_CODE(zok_hdri_lights_reset_settings(NULL), a);
    CHECK_CODE(zok_hdri_lights_set_threshold_relative(NULL, 0.5f), a);
    CHECK_CODE(zok_hdri_lights_set_min_share(NULL, 0.1f), a);
    CHECK_CODE(zok_hdri_lights_set_min_pixels(NULL, 3), a);
    CHECK_CODE(zok_hdri_lights_set_repair_non_finite(NULL, 1), a);
    CHECK_CODE(zok_hdri_lights_set_threshold(NULL, 1.0f), a);
    CHECK_CODE(zok_hdri_lights_set_lights_to_keep(NULL, 1), a);
    CHECK_CODE(zok_hdri_lights_set_mode(NULL, 1), a);
    CHECK_CODE(zok_hdri_lights_set_reduction(NULL, 2), a);
    CHECK_CODE(zok_hdri_lights_set_blur(NULL, 0), a);
    CHECK_CODE(zok_hdri_lights_set_dilate(NULL, 0), a);
    CHECK_CODE(zok_hdri_lights_set_dilation_passes(NULL, 2), a);
    CHECK_CODE(zok_hdri_lights_set_solid_angle(NULL, 0), a);
    CHECK_CODE(zok_hdri_lights_set_dome(NULL, 0.5f, 2.0f), a);
    CHECK_CODE(zok_hdri_lights_set_orientation(NULL, identity), a);
    CHECK_CODE(zok_hdri_lights_rotate(NULL, 'z', 30.0), a);
    CHECK_CODE(zok_hdri_lights_extract_file(NULL, "sky.exr"), a);
    /* colour has not been given values yet, so the call must refuse the null handle before it
       reads any pixel. */
    CHECK_CODE(zok_hdri_lights_extract_pixels(NULL, colour, 1, 1, 3, 0), a);
    CHECK_CODE(zok_hdri_lights_get(NULL, 0, &light), a);
    CHECK_CODE(zok_hdri_lights_get_angles(NULL, 0, &angle, &angle), a);
    CHECK_CODE(zok_hdri_lights_map_maximum(NULL, &value), a);
    CHECK_CODE(zok_hdri_lights_image_size(NULL, &size, &size, &size), a);
    CHECK_CODE(zok_hdri_lights_copy_processed(NULL, colour, sizeof colour, 0), a);
    CHECK_CODE(zok_hdri_lights_write_processed(NULL, "out.exr"), a);
    CHECK_CODE(zok_hdri_lights_pixel_colors(NULL, 0, 0, colour, other), a);
    zok_hdri_light_quantities quantities;
    CHECK_CODE(zok_hdri_lights_get_quantities(NULL, 0, &quantities), a);

    zok_hdri_lights* handle = zok_hdri_lights_create();
    CHECK(handle != NULL);
    const int n = ZOK_HDRI_LIGHTS_ERROR_NO_RESULT;
    /* Before any failure the message is an empty string, not a null pointer. */
    CHECK(strcmp(zok_hdri_lights_last_error(handle), "") == 0);
    CHECK(zok_hdri_lights_count(handle) == 0);
    /* With no lights index 0 is out of range as well, but the missing result is what must be
       reported. After an extraction, test_file_and_buffer_agree expects an argument error for a
       bad index. */
    CHECK_CODE(zok_hdri_lights_get(handle, 0, &light), n);
    CHECK_CODE(zok_hdri_lights_get_angles(handle, 0, &angle, &angle), n);
    CHECK_CODE(zok_hdri_lights_map_maximum(handle, &value), n);
    CHECK_CODE(zok_hdri_lights_image_size(handle, &size, &size, &size), n);
    CHECK_CODE(zok_hdri_lights_copy_processed(handle, colour, sizeof colour, 0), n);
    CHECK_CODE(zok_hdri_lights_write_processed(handle, "out.exr"), n);
    CHECK_CODE(zok_hdri_lights_pixel_colors(handle, 0, 0, colour, other), n);
    CHECK_CODE(zok_hdri_lights_get_quantities(handle, 0, &quantities), n);
    CHECK(strlen(zok_hdri_lights_last_error(handle)) > 0);
    zok_hdri_lights_destroy(handle);
}

/* Settings out of range are refused with a message naming the setting. */
static void test_settings_out_of_range(void) {
    /* Only the sixth number, on the diagonal of the second row, is not finite, so a check of the
       first few numbers would miss it. */
    const double with_nan[12] = {1, 0, 0, 0, 0, NAN, 0, 0, 0, 0, 1, 0};
    /* Room for exactly the eight cases below; another case needs a larger array. */
    struct {
        const char* setting;
        int code;
    } cases[8];
    zok_hdri_lights* handle = zok_hdri_lights_create();
    int i = 0;
    cases[i].setting = "threshold";
    /* The name is stored first and i moves on in the second statement, so both land in the same
       entry. */
    cases[i++].code = zok_hdri_lights_set_threshold(handle, NAN);
    cases[i].setting = "threshold";
    cases[i++].code = zok_hdri_lights_set_threshold(handle, INFINITY);
    cases[i].setting = "reduction";
    cases[i++].code = zok_hdri_lights_set_reduction(handle, 0);
    cases[i].setting = "dome";
    /* The height of 0 is finite, so it is the radius that is wrong here. */
    cases[i++].code = zok_hdri_lights_set_dome(handle, 0.0f, -INFINITY);
    cases[i].setting = "orientation";
    /* Eleven numbers, one short of the twelve a matrix needs. */
    cases[i++].code = zok_hdri_lights_set(handle, "orientation", "1,0,0,0,0,1,0,0,0,0,1");
    cases[i].setting = "orientation";
    cases[i++].code = zok_hdri_lights_set_orientation(handle, with_nan);
    cases[i].setting = "rotate";
    /* The axis must be one of x, y and z. */
    cases[i++].code = zok_hdri_lights_rotate(handle, 'w', 10.0);
    cases[i].setting = "rotate";
    cases[i++].code = zok_hdri_lights_rotate(handle, 'x', INFINITY);
    /* The codes are checked only after all the calls, and i holds the number of cases filled in. */
    for (int k = 0; k < i; ++k) {
        if (cases[k].code != ZOK_HDRI_LIGHTS_ERROR_ARGUMENT) {
            fprintf(stderr, "case %d (%s): code %d\n", k, cases[k].setting, cases[k].code);
            ++failures;
        }
    }
    /* the message is that of the last failure */
    CHECK(strstr(zok_hdri_lights_last_error(handle), "rotate") != NULL);
    CHECK_CODE(zok_hdri_lights_set_reduction(handle, 1), ZOK_HDRI_LIGHTS_OK);
    /* The success just above does not clear the message, so a caller has to go by the returned
       code to know whether a call failed, not by whether there is a message. */
    CHECK(strstr(zok_hdri_lights_last_error(handle), "rotate") != NULL);
    zok_hdri_lights_destroy(handle);
}

/* Reads a setting back as text and compares it exactly. The length must be that of the text
   without its terminating zero. */
static void check_setting(const zok_hdri_lights* handle, const char* name, const char* expected) {
    char text[256];
    size_t length = 0;
    const int code = zok_hdri_lights_get_setting(handle, name, text, sizeof text, &length);
    /* The code is tested first, so text and length are looked at only when the call has filled
       them. The message below prints the text under the same condition. */
    if (code != ZOK_HDRI_LIGHTS_OK || strcmp(text, expected) != 0 || length != strlen(expected)) {
        fprintf(stderr, "setting %s: code %d, '%s', expected '%s'\n", name, code,
                code == 0 ? text : "", expected);
        ++failures;
    }
}

/* Settings by name read as the tool reads its options; the typed setters agree with them. */
static void test_settings_by_name(void) {
    zok_hdri_lights* handle = zok_hdri_lights_create();
    char text[256];
    size_t length = 0;
    int count = 0;
    /* The names are listed by index up to the first null, and each listed name must be readable.
       The null length pointer shows that asking for the length is optional. */
    while (zok_hdri_lights_setting_name(count) != NULL) {
        CHECK_CODE(zok_hdri_lights_get_setting(handle, zok_hdri_lights_setting_name(count), text,
                                               sizeof text, NULL),
                   ZOK_HDRI_LIGHTS_OK);
        ++count;
    }
    /* A lower bound, so further settings can be added without changing this test. */
    CHECK(count >= 16);
    /* A negative index ends the list in the same way as one past its end. */
    CHECK(zok_hdri_lights_setting_name(-1) == NULL);
    CHECK(strcmp(zok_hdri_lights_setting_name(0), "threshold") == 0);

    /* the defaults: the component's own, no share cut */
    check_setting(handle, "threshold", "1.4");
    check_setting(handle, "lights", "2");
    check_setting(handle, "mode", "clamp");
    check_setting(handle, "min-share", "0");
    check_setting(handle, "orientation", "");

    /* Applied in order to one handle, each row building on those before. Names are also taken with
       leading dashes or with an underscore for a hyphen. An empty value turns a switch on. A
       second rotate adds to the first, giving "z:30,x:-20". A null value puts one setting back to
       its default, as lights goes from all to 2. */
    const struct {
        const char* name;
        const char* value;
        const char* reads_back;
    } accepted[] = {
        {"threshold", "2.5", "2.5"},   {"--lights", "all", "all"},
        {"min_share", "0.01", "0.01"}, {"mode", "blackout", "blackout"},
        {"no-blur", "", "true"},       {"no-blur", "off", "false"},
        {"rotate", "z:30", "z:30"},    {"rotate", "x:-20", "z:30,x:-20"},
        {"min-share", NULL, "0"},      {"rotate", NULL, ""},
        {"lights", NULL, "2"},
    };
    for (size_t k = 0; k < sizeof accepted / sizeof accepted[0]; ++k) {
        CHECK_CODE(zok_hdri_lights_set(handle, accepted[k].name, accepted[k].value),
                   ZOK_HDRI_LIGHTS_OK);
        /* Reads back under the spelling used for setting, so the getter has to accept the same
           variants of a name. */
        check_setting(handle, accepted[k].name, accepted[k].reads_back);
    }

    /* Each row gives a part of the message that must appear. A wrong value names its setting,
       while an unknown or null name has messages of its own. */
    const struct {
        const char* name;
        const char* value;
        const char* message;
    } refused[] = {
        {"threshold", "-1", "setting \"threshold\""},
        {"threshold", "nan", "setting \"threshold\""},
        {"threshold", "1.4x", "setting \"threshold\""},
        {"lights", "-3", "setting \"lights\""},
        {"dilation-passes", "101", "setting \"dilation-passes\""},
        {"rotate", "w:10", "setting \"rotate\""},
        {"orientation", "1,0,0", "setting \"orientation\""},
        {"no-such-setting", "1", "unknown setting"},
        {NULL, "1", "null setting name"},
    };
    for (size_t k = 0; k < sizeof refused / sizeof refused[0]; ++k) {
        CHECK_CODE(zok_hdri_lights_set(handle, refused[k].name, refused[k].value),
                   ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
        if (strstr(zok_hdri_lights_last_error(handle), refused[k].message) == NULL) {
            fprintf(stderr, "refused %s=%s: message '%s'\n", refused[k].name, refused[k].value,
                    zok_hdri_lights_last_error(handle));
            ++failures;
        }
    }
    /* The value is the one the table of accepted settings left, after three refused thresholds in
       between. */
    check_setting(handle, "threshold", "2.5"); /* a refused value changes nothing */

    /* a buffer too small gets nothing but the length */
    CHECK_CODE(zok_hdri_lights_get_setting(handle, "mode", text, 3, &length),
               ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    /* The mode is still blackout from the table above, which needs nine bytes with its terminating
       zero, and three were offered. The length comes back as 8 all the same, so a caller can
       allocate length + 1 and ask again. */
    CHECK(length == strlen("blackout"));
    CHECK_CODE(zok_hdri_lights_get_setting(handle, "nothing", text, sizeof text, &length),
               ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);

    /* Undoes all settings at once; two that were changed above are read back as a sample. */
    CHECK_CODE(zok_hdri_lights_reset_settings(handle), ZOK_HDRI_LIGHTS_OK);
    check_setting(handle, "threshold", "1.4");
    check_setting(handle, "mode", "clamp");
    zok_hdri_lights_destroy(handle);
}

/* A message of the tool's in the C API's words: each "--NAME" as setting "NAME". */
static void in_c_api_words(const char* message, char* out, size_t size) {
    /* n is the length written so far. It can pass size when snprintf cuts its text short, and the
       loop condition then ends the copying. */
    size_t n = 0;
    out[0] = '\0';
    /* Stops one short of size to keep room for the terminating zero. */
    for (const char* at = message; *at != '\0' && n + 1 < size;) {
        /* Two dashes count as an option only with a lowercase letter after them; other dashes are
           copied as they are. The tests run from left to right and stop at the end of the string,
           so nothing behind it is read. */
        if (at[0] == '-' && at[1] == '-' && at[2] >= 'a' && at[2] <= 'z') {
            /* The name runs over lowercase letters, digits and hyphens, so "--min-share must"
               gives setting "min-share" followed by " must". */
            const size_t length = strspn(at + 2, "abcdefghijklmnopqrstuvwxyz0123456789-");
            /* snprintf returns the length the whole text would have had, even when it was cut to
               fit. */
            n += (size_t)snprintf(out + n, size - n, "setting \"%.*s\"", (int)length, at + 2);
            at += 2 + length;
        } else {
            /* Terminated after each character, so out is a complete string whenever the loop ends. */
            out[n++] = *at++;
            out[n] = '\0';
        }
    }
}

/* The setting errors every front shares: each refused with the tool's message in the C API's
   words, by zok_hdri_lights_set or, for settings that contradict each other, by the
   extraction. A handle takes a new value for a setting it has, so the cases of a setting given
   twice are the tool's alone. */
static void test_shared_setting_errors(void) {
    FILE* file = fopen(setting_errors_path, "r");
    CHECK(file != NULL);
    if (file == NULL) {
        return;
    }
    char image[4096];
    /* Read only by cases whose settings are each accepted on their own, where the error has to
       come from the extraction. */
    path_in(image, sizeof image, hdri_dir, "studio.exr");
    char line[1024];
    int cases = 0;
    /* A case is one line: NAME=VALUE pairs separated by spaces, then a tab, then the tool's
       message. */
    while (fgets(line, sizeof line, file) != NULL) {
        /* Cuts at the first carriage return or line feed, so files with either kind of line end
           read alike. On a last line without one it only overwrites the terminating zero. */
        line[strcspn(line, "\r\n")] = '\0';
        char* tab = strchr(line, '\t');
        /* Leaves out comments and lines without a tab, blank ones among them. */
        if (line[0] == '#' || tab == NULL) {
            continue;
        }
        *tab = '\0';
        char message[1024];
        /* Everything after the tab is the message; the pairs before it are now a string of their
           own, which strtok may cut up. */
        in_c_api_words(tab + 1, message, sizeof message);
        /* Holds the names seen so far with a space on both sides of each, so that a search finds
           whole names only: " share " is not found in " min-share ". */
        char names[1024] = " ";
        int repeated = 0;
        zok_hdri_lights* handle = zok_hdri_lights_create();
        int code = ZOK_HDRI_LIGHTS_OK;
        /* Stops at the first refused pair, so the message checked below is that of the refusal. */
        for (char* pair = strtok(line, " "); pair != NULL && code == ZOK_HDRI_LIGHTS_OK;
             pair = strtok(NULL, " ")) {
            char* equals = strchr(pair, '=');
            CHECK(equals != NULL);
            if (equals == NULL) {
                break;
            }
            *equals = '\0';
            char name[256];
            snprintf(name, sizeof name, " %s ", pair);
            /* Looked up before the name is added, or each name would count as repeated. The |=
               keeps the flag once it is set. */
            repeated |= strstr(names, name) != NULL;
            /* The bound leaves two bytes free, for the space appended next and the terminating
               zero. */
            strncat(names, pair, sizeof names - strlen(names) - 2);
            strcat(names, " ");
            /* With nothing after the '=' the value is an empty string, not null, and null would
               mean going back to the default. */
            code = zok_hdri_lights_set(handle, pair, equals + 1);
        }
        if (!repeated) {
            /* All pairs accepted means that the error lies in their combination, which shows only
               when the extraction runs. */
            if (code == ZOK_HDRI_LIGHTS_OK) {
                code = zok_hdri_lights_extract_file(handle, image);
            }
            /* The whole message must match, not just a part of it, so the C API's wording stays
               tied to the tool's. */
            if (code != ZOK_HDRI_LIGHTS_ERROR_ARGUMENT ||
                strcmp(zok_hdri_lights_last_error(handle), message) != 0) {
                fprintf(stderr, "setting error '%s': code %d, message '%s'\n", message, code,
                        zok_hdri_lights_last_error(handle));
                ++failures;
            }
            ++cases;
        }
        zok_hdri_lights_destroy(handle);
    }
    fclose(file);
    /* Without this a file with nothing but comments, or in another format, would pass with no case
       tried. */
    CHECK(cases > 0);
}

/* The same settings by name and by the typed setters give the same lights, to the bit; the
   tool's share cut drops the sunset's faint second light; warnings and cross checks. */
static void test_named_and_typed_settings_agree(void) {
    char path[4096];
    path_in(path, sizeof path, hdri_dir, "sunset.exr");
    /* A turn of 30 degrees about z. Its numbers are written with the same digits as the text given
       to the named handle, so both are read as the same doubles. */
    const double turned[12] = {
        0.8660254037844387, -0.5, 0, 0, 0.5, 0.8660254037844387, 0, 0, 0, 0, 1, 0};
    zok_hdri_lights* named = zok_hdri_lights_create();
    zok_hdri_lights* typed = zok_hdri_lights_create();
    /* Each setting is given to one handle as text and to the other as a number: "all" stands for
       -1 lights, and no-solid-angle set to yes for a solid angle of 0. The text 0.9 must end up as
       the same float as 0.9f, or the lights could differ in their last bits. */
    CHECK_CODE(zok_hdri_lights_set(named, "threshold", "0.9"), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_set(named, "lights", "all"), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(
        zok_hdri_lights_set(named, "orientation",
                            "0.8660254037844387,-0.5,0,0,0.5,0.8660254037844387,0,0,0,0,1,0"),
        ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_set(named, "rotate", "y:12.5"), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_set(named, "dome-radius", "3"), ZOK_HDRI_LIGHTS_OK);
    /* By name the dome takes two settings, here the radius before the height; the typed setter
       takes both at once. */
    CHECK_CODE(zok_hdri_lights_set(named, "dome-height", "0.25"), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_set(named, "no-solid-angle", "yes"), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_set_threshold(typed, 0.9f), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_set_lights_to_keep(typed, -1), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_set_orientation(typed, turned), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_rotate(typed, 'y', 12.5), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_set_dome(typed, 0.25f, 3.0f), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_set_solid_angle(typed, 0), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_file(named, path), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_file(typed, path), ZOK_HDRI_LIGHTS_OK);
    /* More than the default of two lights, which shows that "all" took effect and gives the loop
       below something to compare. */
    CHECK(zok_hdri_lights_count(named) > 2);
    CHECK(zok_hdri_lights_count(named) == zok_hdri_lights_count(typed));
    for (int i = 0; i < zok_hdri_lights_count(named); ++i) {
        zok_hdri_light a;
        zok_hdri_light b;
        CHECK_CODE(zok_hdri_lights_get(named, i, &a), ZOK_HDRI_LIGHTS_OK);
        CHECK_CODE(zok_hdri_lights_get(typed, i, &b), ZOK_HDRI_LIGHTS_OK);
        CHECK(same_light(&a, &b));
    }

    /* the tool's default cut, asked for by name */
    CHECK_CODE(zok_hdri_lights_reset_settings(named), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_file(named, path), ZOK_HDRI_LIGHTS_OK);
    /* The default keeps two lights and cuts none by share, so the faint second one is still there
       for the next step to remove. */
    CHECK(zok_hdri_lights_count(named) == 2);
    /* A setting acts on the next extraction, so the file is extracted again before the count is
       checked. The least share of 0.01 takes it from 2 to 1. */
    CHECK_CODE(zok_hdri_lights_set_min_share(named, 0.01f), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_file(named, path), ZOK_HDRI_LIGHTS_OK);
    CHECK(zok_hdri_lights_count(named) == 1);

    /* a legal but idle setting warns; settings that contradict each other fail the extraction */
    CHECK_CODE(zok_hdri_lights_reset_settings(named), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_set(named, "dome-height", "0.5"), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_file(named, path), ZOK_HDRI_LIGHTS_OK);
    /* The extraction succeeds, and the only sign of the idle setting is in the warnings, which are
       kept apart from the error message. */
    CHECK(strstr(zok_hdri_lights_warnings(named), "setting \"dome-height\"") != NULL);
    /* The setter accepts the pair because each number is valid alone. That a height of 3 does not
       go with a radius of 2 is found only by the extraction. */
    CHECK_CODE(zok_hdri_lights_set_dome(named, 3.0f, 2.0f), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_file(named, path), ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    CHECK(strstr(zok_hdri_lights_last_error(named), "setting \"dome-height\"") != NULL);
    /* The lights of the extraction before are gone: a refused one does not leave the old result in
       place. */
    CHECK(zok_hdri_lights_count(named) == 0);
    /* The second row is all zeros, so the determinant is 0 and the matrix has no inverse. Its
       numbers are finite, which is why the setter takes it and the extraction refuses it. */
    const double singular[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    CHECK_CODE(zok_hdri_lights_reset_settings(named), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_set_orientation(named, singular), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_file(named, path), ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    CHECK(strstr(zok_hdri_lights_last_error(named), "setting \"orientation\"") != NULL);
    /* A null matrix takes the orientation back, and the same handle can extract again after two
       failures. */
    CHECK_CODE(zok_hdri_lights_set_orientation(named, NULL), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_file(named, path), ZOK_HDRI_LIGHTS_OK);
    zok_hdri_lights_destroy(typed);
    zok_hdri_lights_destroy(named);
}

/* A file's lights; indices out of range; the same lights from the caller's buffer. */
static void test_file_and_buffer_agree(void) {
    char path[4096];
    path_in(path, sizeof path, hdri_dir, "studio.exr");
    zok_hdri_lights* file = zok_hdri_lights_create();
    CHECK_CODE(zok_hdri_lights_extract_file(file, path), ZOK_HDRI_LIGHTS_OK);
    const int count = zok_hdri_lights_count(file);
    CHECK(count == 2);
    zok_hdri_light light;
    for (int i = 0; i < count; ++i) {
        CHECK_CODE(zok_hdri_lights_get(file, i, &light), ZOK_HDRI_LIGHTS_OK);
        CHECK(light.pixel_count >= 1);
        /* The fourth colour value is 1 for each light. */
        CHECK(light.colour[3] == 1.0f);
        /* Converted before multiplying, so the squares and their sum are not rounded to float. */
        const double length = sqrt((double)light.direction[0] * light.direction[0] +
                                   (double)light.direction[1] * light.direction[1] +
                                   (double)light.direction[2] * light.direction[2]);
        /* The tolerance allows for the rounding of the float components of a unit vector. */
        CHECK(fabs(length - 1.0) < 1e-6);
    }
    /* count is the first index past the end, and the two extremes catch a range check that
       overflows. */
    const int outside[] = {-1, count, INT_MAX, INT_MIN};
    for (size_t k = 0; k < sizeof outside / sizeof outside[0]; ++k) {
        double v = 0.0;
        CHECK_CODE(zok_hdri_lights_get(file, outside[k], &light), ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
        CHECK_CODE(zok_hdri_lights_get_angles(file, outside[k], &v, &v),
                   ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    }
    CHECK(strstr(zok_hdri_lights_last_error(file), "out of range") != NULL);
    /* The index is valid here, so the null output is what gets refused. */
    CHECK_CODE(zok_hdri_lights_get(file, 0, NULL), ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);

    /* With nothing removed the processed image is the source: copy it out, with a row stride
       longer than a row, and extract from that buffer with the default settings again. */
    zok_hdri_lights* source = zok_hdri_lights_create();
    CHECK_CODE(zok_hdri_lights_set_mode(source, 2), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_file(source, path), ZOK_HDRI_LIGHTS_OK);
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    CHECK_CODE(zok_hdri_lights_image_size(source, &width, &height, &channels), ZOK_HDRI_LIGHTS_OK);
    CHECK(width == 1024 && height == 512 && (channels == 3 || channels == 4));
    /* The count of bytes in one row without padding. It is worked out in size_t so that the
       product is not limited to 32 bits where size_t is wider. */
    const size_t row_bytes = (size_t)width * (size_t)channels * sizeof(float);
    const size_t stride = row_bytes + 5 * sizeof(float);
    /* The last row needs no padding after it. With 3 channels a row has 12288 bytes and the stride
       is 12308, so 511 * 12308 + 12288 = 6301676 bytes are enough. */
    const size_t size = (size_t)(height - 1) * stride + row_bytes;
    float* pixels = malloc(size);
    CHECK(pixels != NULL);
    /* One byte less than needed must be refused, which fixes the limit exactly. */
    CHECK_CODE(zok_hdri_lights_copy_processed(source, pixels, size - 1, stride),
               ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    /* A stride shorter than a row would make the rows overlap. */
    CHECK_CODE(zok_hdri_lights_copy_processed(source, pixels, size, row_bytes - 1),
               ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    /* Multiplied by 511 rows this stride overflows size_t. A check that let the product wrap
       around could take the buffer for large enough. */
    CHECK_CODE(zok_hdri_lights_copy_processed(source, pixels, size, SIZE_MAX / 2),
               ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    CHECK_CODE(zok_hdri_lights_copy_processed(source, NULL, size, stride),
               ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    CHECK_CODE(zok_hdri_lights_copy_processed(source, pixels, size, stride), ZOK_HDRI_LIGHTS_OK);

    zok_hdri_lights* buffer = zok_hdri_lights_create();
    CHECK_CODE(zok_hdri_lights_extract_pixels(buffer, pixels, width, height, channels, stride),
               ZOK_HDRI_LIGHTS_OK);
    /* Freed before the lights are read, so the result may not depend on the caller's buffer once
       the extraction has returned. */
    free(pixels);
    CHECK(zok_hdri_lights_count(buffer) == count);
    for (int i = 0; i < count; ++i) {
        zok_hdri_light from_file;
        zok_hdri_light from_buffer;
        CHECK_CODE(zok_hdri_lights_get(file, i, &from_file), ZOK_HDRI_LIGHTS_OK);
        CHECK_CODE(zok_hdri_lights_get(buffer, i, &from_buffer), ZOK_HDRI_LIGHTS_OK);
        CHECK(same_light(&from_file, &from_buffer));
    }
    /* The two start at different values, so calls that wrote nothing could not pass as equal. */
    float file_maximum = 0.0f;
    float buffer_maximum = -1.0f;
    CHECK_CODE(zok_hdri_lights_map_maximum(file, &file_maximum), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_map_maximum(buffer, &buffer_maximum), ZOK_HDRI_LIGHTS_OK);
    CHECK(memcmp(&file_maximum, &buffer_maximum, sizeof file_maximum) == 0);

    zok_hdri_lights_destroy(buffer);
    zok_hdri_lights_destroy(source);
    zok_hdri_lights_destroy(file);
}

/* Buffers the extraction cannot take are refused before anything is read. */
static void test_bad_buffers(void) {
    /* A single pixel backs all the cases below, including those that claim larger images, so each
       has to be refused on its numbers alone. */
    float pixel[4] = {1, 2, 3, 1};
    zok_hdri_lights* handle = zok_hdri_lights_create();
    /* The less plain cases: two RGB pixels need 24 bytes a row, so a stride of 4 is too short.
       Three rows at SIZE_MAX / 2 need twice that, SIZE_MAX - 1, plus a row of 12 bytes, which
       would wrap around to 10. A width or height of 0 is refused as well, whatever the other one
       is. */
    struct {
        const float* pixels;
        int32_t width;
        int32_t height;
        int32_t channels;
        size_t stride;
    } cases[] = {
        {pixel, 1, 1, 2, 0},  {pixel, 1, 1, 5, 0},     {pixel, -1, 1, 3, 0},
        {pixel, 1, -1, 3, 0}, {pixel, 40000, 1, 3, 0}, {pixel, 1, 40000, 3, 0},
        {NULL, 1, 1, 3, 0},   {pixel, 2, 1, 3, 4},     {pixel, 1, 3, 3, SIZE_MAX / 2},
        {pixel, 0, 1, 3, 0},  {pixel, 1, 0, 3, 0},     {pixel, 0, 0, 4, 0},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const int code =
            zok_hdri_lights_extract_pixels(handle, cases[k].pixels, cases[k].width, cases[k].height,
                                           cases[k].channels, cases[k].stride);
        if (code != ZOK_HDRI_LIGHTS_ERROR_ARGUMENT) {
            fprintf(stderr, "bad buffer case %zu: code %d\n", k, code);
            ++failures;
        }
        CHECK(zok_hdri_lights_count(handle) == 0);
    }
    /* one RGBA pixel is an image, but too small for a detection map at the default reduction */
    CHECK_CODE(zok_hdri_lights_extract_pixels(handle, pixel, 1, 1, 4, 0),
               ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    /* The message points to the setting that helps; the next lines lower it to 1 and the same
       pixel is accepted. */
    CHECK(strstr(zok_hdri_lights_last_error(handle), "setting \"reduction\"") != NULL);
    CHECK_CODE(zok_hdri_lights_set_reduction(handle, 1), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_pixels(handle, pixel, 1, 1, 4, 0), ZOK_HDRI_LIGHTS_OK);
    int32_t w = 0, h = 0, c = 0;
    CHECK_CODE(zok_hdri_lights_image_size(handle, &w, &h, &c), ZOK_HDRI_LIGHTS_OK);
    /* The alpha channel counts: the image is reported with the four channels it was given. */
    CHECK(w == 1 && h == 1 && c == 4);
    /* a NaN pixel is warned of, and the repair named as the C API names it, not as the tool */
    float sky[8 * 4 * 3];
    /* Twelve floats are four RGB pixels, so the top row starts with four bright ones and the rest
       is dim, which gives a light to find. */
    for (size_t k = 0; k < sizeof sky / sizeof sky[0]; ++k) {
        sky[k] = k < 12 ? 50.0f : 0.1f;
    }
    /* Float 40 is the second channel of pixel 13, that is row 1, column 5 of the image eight
       pixels wide, away from the bright pixels. */
    sky[40] = NAN;
    CHECK_CODE(zok_hdri_lights_extract_pixels(handle, sky, 8, 4, 3, 0), ZOK_HDRI_LIGHTS_OK);
    CHECK(strstr(zok_hdri_lights_warnings(handle), "setting \"repair-non-finite\" replaces") !=
          NULL);
    CHECK(strstr(zok_hdri_lights_warnings(handle), "--") == NULL);
    zok_hdri_lights_destroy(handle);
}

/* The form that takes the buffer's size reads the same pixels as the one without, and refuses
   a buffer one byte short of what the dimensions and the stride need. */
static void test_buffer_size_is_checked(void) {
    /* Enumerators are constants in C, where const variables are not. A row has 8 * 3 = 24 floats,
       and the stride of 30 adds six of padding. */
    enum { width = 8, height = 4, stride_floats = 30 };
    /* Three full strides and a last row without padding: (3 * 30 + 24) * 4 = 456 bytes, the number
       the error message must give below. */
    const size_t needed = ((height - 1) * stride_floats + width * 3) * sizeof(float);
    float* sky = malloc(needed);
    for (size_t k = 0; k < needed / sizeof(float); ++k) {
        /* The first six floats of the first row, two RGB pixels, are bright. All others, the
           padding among them, are dim. */
        sky[k] = k % stride_floats < 6 && k < stride_floats ? 50.0f : 0.1f;
    }
    zok_hdri_lights* by_size = zok_hdri_lights_create();
    zok_hdri_lights* unchecked = zok_hdri_lights_create();
    const size_t stride = stride_floats * sizeof(float);
    CHECK_CODE(zok_hdri_lights_extract_pixels(unchecked, sky, width, height, 3, stride),
               ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_buffer(by_size, sky, needed, width, height, 3, stride),
               ZOK_HDRI_LIGHTS_OK);
    CHECK(zok_hdri_lights_count(by_size) == zok_hdri_lights_count(unchecked));
    /* Two empty results would also agree, so there must be a light to compare. */
    CHECK(zok_hdri_lights_count(by_size) > 0);
    for (int i = 0; i < zok_hdri_lights_count(by_size); ++i) {
        zok_hdri_light a, b;
        CHECK_CODE(zok_hdri_lights_get(by_size, i, &a), ZOK_HDRI_LIGHTS_OK);
        CHECK_CODE(zok_hdri_lights_get(unchecked, i, &b), ZOK_HDRI_LIGHTS_OK);
        CHECK(same_light(&a, &b));
    }
    /* One byte short, nothing at all, and 8 * 4 * 3 * 4 = 384 bytes, which would hold the image
       with packed rows but not with this stride. */
    const size_t short_sizes[] = {needed - 1, 0, width * height * 3 * sizeof(float)};
    for (size_t k = 0; k < sizeof short_sizes / sizeof short_sizes[0]; ++k) {
        CHECK_CODE(zok_hdri_lights_extract_buffer(by_size, sky, short_sizes[k], width, height, 3,
                                                  stride),
                   ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
        /* The message states the size needed, so a caller can tell how far off the buffer was. */
        CHECK(strstr(zok_hdri_lights_last_error(by_size), "need 456 bytes") != NULL);
        /* The first refusal already drops the lights of the successful extraction above. */
        CHECK(zok_hdri_lights_count(by_size) == 0);
    }
    CHECK_CODE(zok_hdri_lights_extract_buffer(by_size, NULL, needed, width, height, 3, stride),
               ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    zok_hdri_lights_destroy(by_size);
    zok_hdri_lights_destroy(unchecked);
    free(sky);
}

/* Rotations add up one call at a time in time proportional to their number: a host that turns
   its sky in small steps makes thousands of calls. */
static void test_many_rotations_take_linear_time(void) {
    zok_hdri_lights* handle = zok_hdri_lights_create();
    /* clock() counts processor time and not time passed, so other programs on a busy machine
       disturb the measurement less. */
    const clock_t started = clock();
    int refused = 0;
    for (int i = 0; i < 16000; ++i) {
        /* Goes through the axes x, y and z in turn. Each comparison gives 0 or 1, so the sum is
           the number of refused calls, reported once instead of up to 16000 times. */
        refused += zok_hdri_lights_rotate(handle, "xyz"[i % 3], 0.25) != ZOK_HDRI_LIGHTS_OK;
    }
    const double seconds = (double)(clock() - started) / CLOCKS_PER_SEC;
    CHECK(refused == 0);
    /* A wide limit, meant to catch time that grows much faster than the number of calls, not small
       differences between machines. */
    if (seconds > 5.0) {
        fprintf(stderr, "16000 rotations took %.1f s\n", seconds);
        ++failures;
    }
    size_t length = 0;
    /* Far too small on purpose: the call is refused but still gives the length, which is all that
       is wanted. */
    char text[16];
    CHECK_CODE(zok_hdri_lights_get_setting(handle, "rotate", text, sizeof text, &length),
               ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    /* Each rotation reads as six characters such as x:0.25, with a comma between neighbours: 96000
       + 15999 = 111999. A lost rotation would make it shorter. */
    CHECK(length == 16000 * strlen("x:0.25") + 15999);
    /* a refused rotation leaves the others */
    CHECK_CODE(zok_hdri_lights_rotate(handle, 'w', 1.0), ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    CHECK_CODE(zok_hdri_lights_get_setting(handle, "rotate", text, sizeof text, &length),
               ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    CHECK(length == 16000 * strlen("x:0.25") + 15999);
    zok_hdri_lights_destroy(handle);
}

/* Each light's quantities: its irradiance, solid angle, cone and energy direction, pointing
   where the light does; indices out of range refused. */
static void test_quantities(void) {
    char path[4096];
    path_in(path, sizeof path, hdri_dir, "city.exr");
    zok_hdri_lights* handle = zok_hdri_lights_create();
    /* More than the default of two, so the checks below see several lights. */
    CHECK_CODE(zok_hdri_lights_set_lights_to_keep(handle, 4), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_file(handle, path), ZOK_HDRI_LIGHTS_OK);
    const int count = zok_hdri_lights_count(handle);
    CHECK(count == 4);
    for (int i = 0; i < count; ++i) {
        zok_hdri_light light;
        zok_hdri_light_quantities q;
        CHECK_CODE(zok_hdri_lights_get(handle, i, &light), ZOK_HDRI_LIGHTS_OK);
        CHECK_CODE(zok_hdri_lights_get_quantities(handle, i, &q), ZOK_HDRI_LIGHTS_OK);
        CHECK(q.irradiance[0] > 0.0 && q.irradiance[1] > 0.0 && q.irradiance[2] > 0.0);
        /* The whole sphere is 4 pi, and one light must cover less than that. */
        CHECK(q.solid_angle > 0.0 && q.solid_angle < 4.0 * 3.14159265358979);
        CHECK(q.cone_half_angle > 0.0 && q.cone_half_angle < 180.0);
        /* the cone of the solid angle: W = 2 pi (1 - cos a) */
        const double cone = 2.0 * 3.14159265358979323846 *
                            (1.0 - cos(q.cone_half_angle * 3.14159265358979323846 / 180.0));
        /* Relative to the solid angle, so that small lights are held to the same precision as
           large ones. */
        CHECK(fabs(cone - q.solid_angle) <= 1e-9 * q.solid_angle);
        const double length = sqrt(q.energy_direction[0] * q.energy_direction[0] +
                                   q.energy_direction[1] * q.energy_direction[1] +
                                   q.energy_direction[2] * q.energy_direction[2]);
        /* Much tighter than the 1e-6 allowed for a light's own direction, which is stored in
           single precision. */
        CHECK(fabs(length - 1.0) < 1e-12);
        /* a small light's energy comes from around its direction (a wide one's centroid, of its
           outline, need not be where its energy is) */
        const double cosine = q.energy_direction[0] * light.direction[0] +
                              q.energy_direction[1] * light.direction[1] +
                              q.energy_direction[2] * light.direction[2];
        /* Both directions have length 1, so their dot product is the cosine of the angle between
           them, and 0.99 allows about 8 degrees. Lights with a half angle above 10 degrees are
           left out. */
        CHECK(q.cone_half_angle > 10.0 || cosine > 0.99);
    }
    zok_hdri_light_quantities q;
    /* The first index past the end. */
    CHECK_CODE(zok_hdri_lights_get_quantities(handle, count, &q), ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    CHECK_CODE(zok_hdri_lights_get_quantities(handle, -1, &q), ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    CHECK_CODE(zok_hdri_lights_get_quantities(handle, 0, NULL), ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    zok_hdri_lights_destroy(handle);
}

/* A failed extraction leaves no result and says which file failed. */
static void test_failed_extraction(void) {
    char path[4096];
    path_in(path, sizeof path, hdri_dir, "studio.exr");
    zok_hdri_lights* handle = zok_hdri_lights_create();
    /* A success comes first, so that there is a result for the failures below to remove. */
    CHECK_CODE(zok_hdri_lights_extract_file(handle, path), ZOK_HDRI_LIGHTS_OK);
    CHECK(zok_hdri_lights_count(handle) > 0);

    path_in(path, sizeof path, scratch_dir, "no-such-image.exr");
    CHECK_CODE(zok_hdri_lights_extract_file(handle, path), ZOK_HDRI_LIGHTS_ERROR_READ);
    CHECK(strstr(zok_hdri_lights_last_error(handle), "no-such-image.exr: no such file") != NULL);
    /* A directory exists but is no image, which is a read error just as a missing file is. */
    CHECK_CODE(zok_hdri_lights_extract_file(handle, scratch_dir), ZOK_HDRI_LIGHTS_ERROR_READ);
    CHECK(zok_hdri_lights_count(handle) == 0);
    zok_hdri_light light;
    /* The handle is back to the state of a new one: index 0 gives no result, not a bad argument. */
    CHECK_CODE(zok_hdri_lights_get(handle, 0, &light), ZOK_HDRI_LIGHTS_ERROR_NO_RESULT);
    /* A null or empty path is the caller's mistake and is told apart from a file that cannot be
       read. */
    CHECK_CODE(zok_hdri_lights_extract_file(handle, NULL), ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    CHECK_CODE(zok_hdri_lights_extract_file(handle, ""), ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    zok_hdri_lights_destroy(handle);
}

/* The processed image written to a file reads back with the same pixels; the pixel query
   reads the same images, clamping positions. */
static void test_processed_image_and_pixel_query(void) {
    char path[4096];
    char written[4096];
    path_in(path, sizeof path, hdri_dir, "sunset.exr");
    zok_hdri_lights* handle = zok_hdri_lights_create();
    /* A mode that does remove lights, unlike mode 2, so that the processed image is not simply the
       source. */
    CHECK_CODE(zok_hdri_lights_set_mode(handle, 1), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_file(handle, path), ZOK_HDRI_LIGHTS_OK);
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    CHECK_CODE(zok_hdri_lights_image_size(handle, &width, &height, &channels), ZOK_HDRI_LIGHTS_OK);
    const size_t size = (size_t)width * (size_t)height * (size_t)channels * sizeof(float);
    float* processed = malloc(size);
    float* read_back = malloc(size);
    CHECK(processed != NULL && read_back != NULL);
    /* A stride of 0 means packed rows, which is what size was computed for. */
    CHECK_CODE(zok_hdri_lights_copy_processed(handle, processed, size, 0), ZOK_HDRI_LIGHTS_OK);

    /* A position to ask for, then the one it must be clamped to. Columns and rows are clamped
       separately: (-5, 7) reads (0, 7), and a row of INT32_MAX reads the last one. */
    const struct {
        int32_t x, y, clamped_x, clamped_y;
    } positions[] = {{0, 0, 0, 0},
                     {-5, 7, 0, 7},
                     {width + 3, INT32_MAX, width - 1, height - 1},
                     {INT32_MIN, 100, 0, 100},
                     {width / 2, height / 2, width / 2, height / 2}};
    for (size_t k = 0; k < sizeof positions / sizeof positions[0]; ++k) {
        float source_colour[4];
        float processed_colour[4];
        CHECK_CODE(zok_hdri_lights_pixel_colors(handle, positions[k].x, positions[k].y,
                                                source_colour, processed_colour),
                   ZOK_HDRI_LIGHTS_OK);
        /* Row times width plus column gives the pixel, times channels the float: (0, 7) starts at
           float 7 * width * channels. */
        const float* pixel = processed + ((size_t)positions[k].clamped_y * (size_t)width +
                                          (size_t)positions[k].clamped_x) *
                                             (size_t)channels;
        /* Three values are compared because the image may have no alpha. The query reports alpha
           as 1 in either case. */
        CHECK(memcmp(processed_colour, pixel, 3 * sizeof(float)) == 0);
        CHECK(processed_colour[3] == 1.0f && source_colour[3] == 1.0f);
    }
    float colour[4];
    /* Neither output is optional: a null for the source colour is refused although the other is
       given. */
    CHECK_CODE(zok_hdri_lights_pixel_colors(handle, 0, 0, NULL, colour),
               ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);

    /* a UTF-8 name: u with diaeresis, and a sun */
    path_in(written, sizeof written, scratch_dir, "capi-processed-\xc3\xbc\xe2\x98\x80.pfm");
    CHECK_CODE(zok_hdri_lights_write_processed(handle, written), ZOK_HDRI_LIGHTS_OK);
    zok_hdri_lights* reader = zok_hdri_lights_create();
    /* Mode 2 removes nothing, so the reader's processed image is the file as it was read. */
    CHECK_CODE(zok_hdri_lights_set_mode(reader, 2), ZOK_HDRI_LIGHTS_OK);
    CHECK_CODE(zok_hdri_lights_extract_file(reader, written), ZOK_HDRI_LIGHTS_OK);
    int32_t w = 0, h = 0, c = 0;
    CHECK_CODE(zok_hdri_lights_image_size(reader, &w, &h, &c), ZOK_HDRI_LIGHTS_OK);
    CHECK(w == width && h == height);
    /* PFM holds RGB: compare the colour channels */
    const size_t rgb_size = (size_t)w * (size_t)h * (size_t)c * sizeof(float);
    /* Both conditions protect the copy and the loop: read_back holds size bytes, and the index 3 *
       p assumes three channels. */
    if (c == 3 && rgb_size <= size) {
        CHECK_CODE(zok_hdri_lights_copy_processed(reader, read_back, rgb_size, 0),
                   ZOK_HDRI_LIGHTS_OK);
        int same = 1;
        for (size_t p = 0; p < (size_t)w * (size_t)h && same; ++p) {
            /* The two images step differently, by 3 floats in the file read back and by channels
               in the original, which skips the alpha if there is one. */
            same =
                memcmp(read_back + 3 * p, processed + (size_t)channels * p, 3 * sizeof(float)) == 0;
        }
        CHECK(same);
    } else {
        CHECK(c == 3);
    }

    /* Radiance RGBE and OpenEXR files are written and read back as images of the same size */
    const char* const formats[] = {"capi-processed.hdr", "capi-processed.exr"};
    /* Only the size is compared for these. RGBE stores a pixel with one shared exponent and few
       bits per channel, so its values need not come back exactly. */
    for (size_t k = 0; k < sizeof formats / sizeof formats[0]; ++k) {
        path_in(written, sizeof written, scratch_dir, formats[k]);
        CHECK_CODE(zok_hdri_lights_write_processed(handle, written), ZOK_HDRI_LIGHTS_OK);
        /* The same reader is used for each file, and each extraction replaces the result before
           it. */
        CHECK_CODE(zok_hdri_lights_extract_file(reader, written), ZOK_HDRI_LIGHTS_OK);
        CHECK_CODE(zok_hdri_lights_image_size(reader, &w, &h, &c), ZOK_HDRI_LIGHTS_OK);
        CHECK(w == width && h == height);
    }

    path_in(written, sizeof written, scratch_dir, "capi-processed.png");
    /* The format follows from the name, and one that cannot be written is an argument error. A
       missing directory, tried next, is a write error. */
    CHECK_CODE(zok_hdri_lights_write_processed(handle, written), ZOK_HDRI_LIGHTS_ERROR_ARGUMENT);
    path_in(written, sizeof written, scratch_dir, "no-such-dir/capi-processed.exr");
    CHECK_CODE(zok_hdri_lights_write_processed(handle, written), ZOK_HDRI_LIGHTS_ERROR_WRITE);
    /* The message has to name the file that could not be written. */
    CHECK(strstr(zok_hdri_lights_last_error(handle), "capi-processed.exr") != NULL);

    free(read_back);
    free(processed);
    zok_hdri_lights_destroy(reader);
    zok_hdri_lights_destroy(handle);
}

static void test_version(void) {
    /* The function answers for the library that is linked and the macro for the header that was
       compiled in, so a mix of two versions shows here. */
    CHECK(strcmp(zok_hdri_lights_version(), ZOK_VIS_HDRI_VERSION_STRING) == 0);
    char expected[32];
    snprintf(expected, sizeof expected, "%d.%d.%d", ZOK_VIS_HDRI_VERSION_MAJOR,
             ZOK_VIS_HDRI_VERSION_MINOR, ZOK_VIS_HDRI_VERSION_PATCH);
    /* The header states its version twice, as a string and as three numbers, and the two must be
       changed together. */
    CHECK(strcmp(expected, ZOK_VIS_HDRI_VERSION_STRING) == 0);
}

/* Exit code 0 means that all checks passed, 1 that some failed and 2 that the arguments were
   wrong. */
int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s HDRI_DIR SCRATCH_DIR SETTING_ERRORS\n", argv[0]);
        return 2;
    }
    hdri_dir = argv[1];
    scratch_dir = argv[2];
    setting_errors_path = argv[3];
    /* Each test makes and destroys its own handles. They share just the failure count and the
       three paths, which must be set before this point. */
    test_null_handles_and_fresh_handle();
    test_settings_out_of_range();
    test_settings_by_name();
    test_shared_setting_errors();
    test_named_and_typed_settings_agree();
    test_file_and_buffer_agree();
    test_bad_buffers();
    test_buffer_size_is_checked();
    test_many_rotations_take_linear_time();
    test_failed_extraction();
    test_quantities();
    test_processed_image_and_pixel_query();
    test_version();
    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
