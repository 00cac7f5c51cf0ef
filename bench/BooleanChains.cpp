// Random chains of boolean operations on the CGAL example meshes (those of
// the chain tests plus bunny00, armadillo and refined_elephant), scaled to
// a 60 mm box and kept where CGAL finds them free of self-intersections.
// Each step turns a random mesh by a random rotation, moves it to overlap
// the current solid, runs the union, the intersection and both differences
// through the headless runner, checks all four and goes on with one of
// them as written. Counters: steps, seconds per step (the four runs and
// the two operand volumes), steps whose exact volumes break a set identity,
// runs that did not succeed, results that are not closed and oriented,
// results in whose singles two faces cross (CgalJudge), and results that
// cross nowhere but touch themselves along an edge or at a corner.
//
// QV_CHAIN_SEEDS=FIRST-LAST runs those seeds instead of 1 .. Range(0), so
// a long soak can be shared among processes. QV_BOOLEAN_DIGEST names a file
// that gets one line per run (seed, step, operation, status, face count,
// exact volume and a hash of the sorted written faces), to compare the
// results of two builds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/math/Unit_GMP.h"
#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/boolean/BooleanChainUtil.h"
#include "tests/mesh/boolean/CgalDataUtil.h"

namespace {

using namespace chaintest;

bool CgalSelfIntersects(const TSoup& S) { return !CgalSelfIntersection(S).empty(); }

const std::vector<TSoup>& Meshes()
{
    static const std::vector<TSoup> meshes = [] {
        std::vector<TSoup> out;
        cgaldata::TempFolder folder;
        std::vector<std::string> members;
        for (const char* n : {"eight", "blobby", "elephant", "knot1", "cow", "rotor", "anchor", "spool", "pinion",
                              "handle", "couplingdown", "bunny00", "armadillo", "refined_elephant"})
            members.push_back(std::string("data/meshes/") + n + ".off");
        if (folder.Path.empty() || !cgaldata::Extract(folder.Path, members))
            return out;
        for (const std::string& m : members) {
            TSoup s;
            if (!cgaldata::ReadOff(folder.Path + "/" + m, s.P, s.T) || s.P.empty())
                continue;
            cgaldata::ScaleTo60(s.P);
            if (!CgalSelfIntersects(s))
                out.push_back(std::move(s));
        }
        return out;
    }();
    return meshes;
}

struct TRun {
    TBooleanRunResult R;
    TSoup Written;
    TCgalJudgement Judged;
    bool Open = false;
};

TRun Run(const TSoup& A, const TSoup* B, uint8_t Operation)
{
    auto a = ToMesh(A);
    std::unique_ptr<TQGM_BasicMesh> b = B != nullptr ? ToMesh(*B) : nullptr;
    const std::vector<TBooleanOperand> ops = Operands(a.get(), b.get(), Operation);
    TRun run;
    run.R = RunBooleanOperation(ops, Operation);
    if (run.R.Mesh != nullptr)
        run.Written = FromMesh(*run.R.Mesh);
    return run;
}

// FNV-1a over the written faces, each turned to start at its smallest
// corner and then sorted, so the order faces come out in does not count.
uint64_t SortedFaceHash(const TSoup& S)
{
    using TCorner = std::array<float, 3>;
    std::vector<std::array<TCorner, 3>> faces;
    faces.reserve(S.T.size());
    for (const auto& t : S.T) {
        std::array<TCorner, 3> f;
        for (int k = 0; k < 3; ++k) {
            const TVector3f& p = S.P[size_t(t[size_t(k)])];
            f[size_t(k)] = {p.x, p.y, p.z};
        }
        const int first = int(std::min_element(f.begin(), f.end()) - f.begin());
        std::rotate(f.begin(), f.begin() + first, f.end());
        faces.push_back(f);
    }
    std::sort(faces.begin(), faces.end());
    uint64_t h = 1469598103934665603ull;
    for (const auto& f : faces)
        for (const TCorner& c : f)
            for (float x : c) {
                uint32_t bits;
                std::memcpy(&bits, &x, 4);
                for (int b = 0; b < 4; ++b) {
                    h ^= (bits >> (8 * b)) & 0xFFu;
                    h *= 1099511628211ull;
                }
            }
    return h;
}

void AppendDigest(uint32_t Seed, int Step, int Operation, const TRun& R)
{
    const char* path = std::getenv("QV_BOOLEAN_DIGEST");
    if (path == nullptr)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%u %d %d %d %zu %s %016llx\n", Seed, Step, Operation, int(R.R.Status), R.Written.T.size(),
                     R.R.ExactVolume.c_str(), static_cast<unsigned long long>(SortedFaceHash(R.Written)));
        std::fclose(f);
    }
}

class TRationals {
public:
    TRationals() : FGMP("libgmp.so.10") {}

    // a + b == c + d exactly.
    bool SumsEqual(const std::string& A, const std::string& B, const std::string& C, const std::string& D)
    {
        TMPQ_Struct q[4];
        const std::string* text[4] = {&A, &B, &C, &D};
        bool ok = true;
        for (int k = 0; k < 4; ++k) {
            FGMP.MPQ_init(&q[k]);
            ok = ok && FGMP.MPQ_set_str(&q[k], text[k]->empty() ? "0" : text[k]->c_str(), 10) == 0;
            FGMP.MPQ_canonicalize(&q[k]);
        }
        FGMP.MPQ_add(&q[0], &q[0], &q[1]);
        FGMP.MPQ_add(&q[2], &q[2], &q[3]);
        ok = ok && FGMP.MPQ_equal(&q[0], &q[2]) != 0;
        for (TMPQ_Struct& x : q)
            FGMP.MPQ_clear(&x);
        return ok;
    }

private:
    TGMPLibrary FGMP;
};

// Range(0) chains of Range(1) steps, seeds 1 and up.
void BM_BooleanChains(benchmark::State& State)
{
    const std::vector<TSoup>& meshes = Meshes();
    if (meshes.empty()) {
        State.SkipWithError("the CGAL example meshes could not be read");
        return;
    }
    TRationals q;
    double seconds = 0, steps = 0, identities = 0, failed = 0, open = 0, crossing = 0, touching = 0;
    uint32_t firstSeed = 1, lastSeed = uint32_t(State.range(0));
    if (const char* seeds = std::getenv("QV_CHAIN_SEEDS"); seeds != nullptr) {
        unsigned a = 0, b = 0;
        if (std::sscanf(seeds, "%u-%u", &a, &b) == 2 && a >= 1 && a <= b) {
            firstSeed = a;
            lastSeed = b;
        }
    }
    for (auto _ : State) {
        for (uint32_t seed = firstSeed; seed <= lastSeed; ++seed) {
            std::mt19937 rng(seed);
            std::uniform_int_distribution<size_t> pick(0, meshes.size() - 1);
            TSoup current = meshes[pick(rng)];
            for (int step = 0; step < State.range(1); ++step) {
                const TSoup other = Placed(meshes[pick(rng)], rng, CentreOf(current));
                const auto start = std::chrono::steady_clock::now();
                TRun va = Run(current, nullptr, 0), vb = Run(other, nullptr, 0);
                TRun r[4] = {Run(current, &other, 0), Run(current, &other, 2), Run(current, &other, 1),
                             Run(other, &current, 1)};
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                steps += 1;
                for (int k = 0; k < 4; ++k)
                    AppendDigest(seed, step, k, r[k]);
                bool ok = va.R.Status == frSuccess && vb.R.Status == frSuccess;
                for (TRun& x : r) {
                    if (x.R.Status != frSuccess || x.R.Mesh == nullptr) {
                        failed += 1;
                        ok = false;
                        continue;
                    }
                    if (x.R.Mesh->GetFaceCount() == 0)
                        continue;
                    x.Open = !ClosedAndOriented(*x.R.Mesh);
                    open += x.Open ? 1 : 0;
                    x.Judged = CgalJudge(x.Written);
                    crossing += x.Judged.Verdict.empty() ? 0 : 1;
                    // Where the solid touches itself along an edge (four
                    // faces on it, each with an edge of its own) or at a
                    // corner and crosses nowhere: the evaluation's own
                    // output, counted apart.
                    touching += x.Judged.Verdict.empty() && x.Judged.Touches ? 1 : 0;
                }
                // QV_CHAIN_DUMP names a folder that gets the operands of
                // every step with a failed run, a broken identity, an open
                // or a crossing result, and stderr what went wrong.
                std::string what;
                for (int k = 0; k < 4; ++k) {
                    if (r[k].R.Status != frSuccess || r[k].R.Mesh == nullptr)
                        what += " run " + std::to_string(k) + " failed: " + r[k].R.Message + ";";
                    else if (r[k].Open)
                        what += " run " + std::to_string(k) + " is open;";
                    else if (!r[k].Judged.Verdict.empty())
                        what += " run " + std::to_string(k) +
                                (r[k].Judged.Verdict == "self-intersecting" ? " crosses itself;"
                                                                            : " is not a manifold surface;");
                }
                if (ok) {
                    const std::string& A = va.R.ExactVolume;
                    const std::string& B = vb.R.ExactVolume;
                    const std::string& I = r[1].R.ExactVolume;
                    const bool exact = q.SumsEqual(r[0].R.ExactVolume, I, A, B) &&
                                       q.SumsEqual(r[2].R.ExactVolume, I, A, "0") &&
                                       q.SumsEqual(r[3].R.ExactVolume, I, B, "0");
                    identities += exact ? 0 : 1;
                    if (!exact)
                        what += " identity broken;";
                }
                if (const char* dump = std::getenv("QV_CHAIN_DUMP"); dump != nullptr && !what.empty()) {
                    const std::string stem = std::string(dump) + "/seed" + std::to_string(seed) + "-step" +
                                             std::to_string(step);
                    WriteBinaryStl(stem + "-a.stl", current);
                    WriteBinaryStl(stem + "-b.stl", other);
                    std::fprintf(stderr, "seed %u step %d:%s\n", seed, step, what.c_str());
                }
                TRun* chosen = &r[rng() % 4];
                if (chosen->Written.T.empty())
                    chosen = &r[0];
                if (chosen->Written.T.empty())
                    break;
                current = chosen->Written;
            }
        }
    }
    State.counters["steps"] = steps;
    State.counters["s_per_step"] = steps > 0 ? seconds / steps : 0;
    State.counters["identity_failures"] = identities;
    State.counters["failed_runs"] = failed;
    State.counters["open_results"] = open;
    State.counters["cgal_self_intersecting"] = crossing;
    State.counters["cgal_not_manifold"] = touching;
}

} // namespace

BENCHMARK(BM_BooleanChains)->Args({200, 10})->Args({8, 6})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
