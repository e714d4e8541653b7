// Distinct instances on several threads at once give, bit for bit, what the same extractions
// give one after another on one thread, also while the image library copies on threads of its
// own and hands spare buffers between them. Run under the thread sanitizer in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "test_support.h"

namespace {

using zok_test::Bits;
using zok_test::ImageRef;
using zok_test::IsolatedPixels;

// The default for Job::adjust, so that RunJob can call the pointer without testing it for null.
void Unchanged(ZOKVisHDRILightParameters&) {}

/// One extraction to run: an image shared by every thread that runs it, or a file each run
/// loads itself, and the settings.
struct Job {
    std::string name;
    // Not owned: the test's ImageRef keeps the image alive until the threads have been joined. It
    // stays null for a job that loads its file from path.
    ZOKPixelImage* image = nullptr;
    std::string path;
    // A plain function pointer accepts only lambdas without captures, so a job carries no hidden
    // state that threads could share.
    void (*adjust)(ZOKVisHDRILightParameters&) = Unchanged;
};

/// Every bit an extraction hands back: code, map maximum, the lights, the processed pixels
/// (hashed) and pixel queries.
using Fingerprint = std::vector<uint64_t>;

// Folds the bit pattern of each float into one number. The multiplication after each xor makes the
// position count, so two swapped values change the hash, and 0.0 differs from -0.0. The pixels are
// read as one unbroken run of floats.
uint64_t HashPixels(ZOKPixelImage* image) {
    int32_t width = 0, height = 0;
    image->GetSize(width, height);
    const int32_t channels = image->GetChannelCount();
    const float* data = image->GetPixelData();
    uint64_t hash = 0xcbf29ce484222325ull;
    // Widening the first factor makes the whole product std::size_t, so a large image does not
    // overflow int32_t.
    const std::size_t floats = static_cast<std::size_t>(width) * height * channels;
    for (std::size_t i = 0; i < floats; ++i) {
        hash = (hash ^ Bits(data[i])) * 0x100000001b3ull;
    }
    return hash;
}

Fingerprint RunJob(ZOKIVisHDRILightProcessing& instance, const Job& job) {
    ZOKVisHDRILightParameters parameters;
    parameters.image = job.image;
    // Points into the job's own string, which has to outlive the extraction; the jobs vector is
    // not changed once the runs begin.
    parameters.imagePath = job.path.c_str();
    job.adjust(parameters);
    ZOKVisHDRILightResult result;
    Fingerprint print;
    print.push_back(static_cast<uint32_t>(instance.ExtractLights(parameters, result)));
    print.push_back(Bits(result.mapMaximum));
    // Lights are added in the order returned, so another order, or one light more or less, makes
    // the fingerprints unequal.
    for (const ZOKVisHDRILight& light : result.lights) {
        print.insert(print.end(),
                     {Bits(light.verticalAngle), Bits(light.horizontalAngle),
                      Bits(light.direction.x), Bits(light.direction.y), Bits(light.direction.z),
                      static_cast<uint64_t>(light.pixelCount), Bits(light.intensity),
                      Bits(light.colour.red), Bits(light.colour.green), Bits(light.colour.blue)});
    }
    // Without a processed image the fingerprint ends with the code, the maximum and the lights, so
    // a failed run can still be compared.
    if (result.processedImage != nullptr) {
        print.push_back(HashPixels(result.processedImage));
        int32_t width = 0, height = 0;
        result.processedImage->GetSize(width, height);
        // Nine queries: one inside the image and eight with at least one coordinate outside it, so
        // the answers beyond the edges are compared as well.
        for (const int32_t x : {-3, width / 3, width + 3}) {
            for (const int32_t y : {-3, height / 2, height + 3}) {
                ZOKVisColorf source, processed;
                instance.GetPixelColors(x, y, source, processed);
                print.insert(print.end(),
                             {Bits(source.red), Bits(source.green), Bits(source.blue),
                              Bits(processed.red), Bits(processed.green), Bits(processed.blue)});
            }
        }
        // The result's reference is given back here, after the hash and the size have been read
        // from the image.
        result.processedImage->Release();
    }
    return print;
}

std::vector<std::string> BundledHdris() {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(zok_test::HdriDir())) {
        if (entry.path().extension() == ".exr") {
            paths.push_back(entry.path().string());
        }
    }
    // A directory is listed in no particular order; sorting makes the job list and the HDRI chosen
    // by front() the same on every run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

ImageRef Spots(int32_t width, int32_t height) {
    return zok_test::MakeImage(width, height, 4, [width, height](int32_t x, int32_t y) {
        // Single bright pixels where 7x + 3y is a multiple of 97, plus one solid block. At 256 x
        // 128 the block covers x 129 to 132 and y 43 to 45, 4 x 3 pixels.
        const bool spot = (x * 7 + y * 3) % 97 == 0 || (x > width / 2 && x < width / 2 + 5 &&
                                                        y > height / 3 && y < height / 3 + 4);
        // Spots take the values 5, 6 or 7 by column, so neighbours in the block differ; the rest
        // is 0.1.
        const float v = spot ? 5.0f + static_cast<float>(x % 3) : 0.1f;
        return zok_test::Rgb{v, v * 0.8f, v * 0.6f};
    });
}

TEST(Concurrency, ThreadsMatchOneAfterAnother) {
    const std::vector<std::string> hdris = BundledHdris();
    // Fatal, because front() below must not be called on an empty list.
    ASSERT_FALSE(hdris.empty());
    // One HDRI in memory, shared by every thread that runs a job on it.
    ImageRef sharedHdri(
        ZOKPixelImage::CreateFromFile(ZOKString(hdris.front().c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(sharedHdri);
    ImageRef spots = Spots(256, 128);
    ImageRef isolated = IsolatedPixels(256, 128);

    std::vector<Job> jobs;
    for (const std::string& path : hdris) {
        jobs.push_back({"file " + path, nullptr, path, Unchanged});
    }
    jobs.push_back({"shared HDRI, defaults", sharedHdri.get(), "", Unchanged});
    jobs.push_back({"shared HDRI, black-out, all lights", sharedHdri.get(), "",
                    [](ZOKVisHDRILightParameters& p) {
                        p.mode = 1;
                        p.lightsToKeep = -1;
                    }});
    jobs.push_back(
        {"shared HDRI, factor 1, 2 passes", sharedHdri.get(), "", [](ZOKVisHDRILightParameters& p) {
             p.reductionFactor = 1;
             p.dilationPasses = 2;
         }});
    jobs.push_back(
        {"shared HDRI, dome and rotation", sharedHdri.get(), "", [](ZOKVisHDRILightParameters& p) {
             p.domeHeight = 0.3f;
             p.domeRadius = 2.0f;
             p.orientation = ZOKMathTransformation::Rotation(ZOKMathVector(0.2, 0.1, 1.0), 0.7);
             p.lightsToKeep = 5;
         }});
    jobs.push_back({"spots, all lights", spots.get(), "",
                    [](ZOKVisHDRILightParameters& p) { p.lightsToKeep = -1; }});
    jobs.push_back({"isolated pixels, all lights", isolated.get(), "",
                    [](ZOKVisHDRILightParameters& p) { p.lightsToKeep = -1; }});
    jobs.push_back({"isolated pixels, no blur", isolated.get(), "",
                    [](ZOKVisHDRILightParameters& p) { p.blurEnabled = 0; }});

    // One after another, on one instance.
    std::vector<Fingerprint> expected;
    {
        // One instance runs the whole list in order, while the threads begin elsewhere in it.
        // Anything an instance carried over from one job to the next would therefore also show up
        // as a difference.
        auto instance = std::unique_ptr<ZOKIVisHDRILightProcessing>(
            ZOKIVisHDRILightProcessing::CreateInstance());
        for (const Job& job : jobs) {
            expected.push_back(RunJob(*instance, job));
        }
    }

    // At once: each thread has its own instance and runs every job, starting at a different
    // one, so that different jobs and the same shared image overlap.
    constexpr int32_t kThreads = 6;
    // Sized in full beforehand: each thread writes only its own row and no vector grows, so the
    // results need no lock.
    std::vector<std::vector<Fingerprint>> got(kThreads, std::vector<Fingerprint>(jobs.size()));
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            auto instance = std::unique_ptr<ZOKIVisHDRILightProcessing>(
                ZOKIVisHDRILightProcessing::CreateInstance());
            // The instance is created before the wait, so the extractions themselves start
            // together. The latch opens only when all kThreads threads have arrived.
            start.arrive_and_wait();
            for (std::size_t k = 0; k < jobs.size(); ++k) {
                // Each thread starts three jobs after the one before it and wraps round, visiting
                // every job once. With 8 jobs the six threads would begin at 0, 3, 6, 1, 4 and 7.
                const std::size_t j = (k + static_cast<std::size_t>(t) * 3) % jobs.size();
                got[t][j] = RunJob(*instance, jobs[j]);
            }
        });
    }
    // Joining makes the threads' writes visible here, so the results must not be read, nor the
    // reference count checked, any earlier.
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (int32_t t = 0; t < kThreads; ++t) {
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            EXPECT_EQ(got[t][j], expected[j]) << "thread " << t << ", " << jobs[j].name;
        }
    }
    // Every thread dropped the references it took.
    EXPECT_EQ(sharedHdri->GetReferenceCount(), 1);
}

TEST(Concurrency, ImageLibraryThreadsAndSparesMatchOneThread) {
    // Copies and resizes split into bands on the image library's threads while several
    // extractions run at once, taking and giving back spare buffers of the same sizes: a
    // 2048 x 1024 RGBA source (32 MiB) splits into bands.
    ImageRef spots = Spots(2048, 1024);
    const std::vector<Job> jobs = {
        {"spots, defaults", spots.get(), "", Unchanged},
        {"spots, black-out, all lights", spots.get(), "",
         [](ZOKVisHDRILightParameters& p) {
             p.mode = 1;
             p.lightsToKeep = -1;
         }},
    };
    ZOKPixelImage::SetThreadCount(1);
    std::vector<Fingerprint> expected;
    {
        auto instance = std::unique_ptr<ZOKIVisHDRILightProcessing>(
            ZOKIVisHDRILightProcessing::CreateInstance());
        for (const Job& job : jobs) {
            expected.push_back(RunJob(*instance, job));
        }
    }

    ZOKPixelImage::SetThreadCount(3);
    constexpr int32_t kThreads = 4;
    constexpr int32_t kRounds = 2;
    std::vector<std::vector<Fingerprint>> got(kThreads,
                                              std::vector<Fingerprint>(jobs.size() * kRounds));
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (std::size_t k = 0; k < got[t].size(); ++k) {
                auto instance = std::unique_ptr<ZOKIVisHDRILightProcessing>(
                    ZOKIVisHDRILightProcessing::CreateInstance());
                got[t][k] = RunJob(*instance, jobs[(k + t) % jobs.size()]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ZOKPixelImage::SetThreadCount(1);

    for (int32_t t = 0; t < kThreads; ++t) {
        for (std::size_t k = 0; k < got[t].size(); ++k) {
            const std::size_t j = (k + t) % jobs.size();
            EXPECT_EQ(got[t][k], expected[j]) << "thread " << t << ", " << jobs[j].name;
        }
    }
    EXPECT_EQ(spots->GetReferenceCount(), 1);
}

}  // namespace
