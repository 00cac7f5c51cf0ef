// Writing and reading an XML tree of 1,000,000 elements, in MB/s of text;
// beside it libxml2 parsing the same text into its own tree.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"

#ifdef QV_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

namespace {

// Times turning a tree into text and text into a tree. MakeTree builds the tree; the write
// benchmark saves it to a fresh memory stream in each iteration, while Text saves it once and
// gives the same string to both parsers, so that their MB/s compare directly. Both parsers free
// their tree off the clock. The libxml2 part is compiled only with QV_HAVE_LIBXML2.
constexpr int kParts = 100000; // a part and its nine values: ten elements each

std::unique_ptr<TXMLFile> MakeTree()
{
    auto f = std::make_unique<TXMLFile>();
    f->Root->Name = "project";
    for (int i = 0; i < kParts - 1; ++i) {
        TXMLNode* part = f->Root->AddChild("part");
        part->SetIntValue("id", i);
        // An ampersand cannot stand raw in XML text, so each name brings escaping into the work.
        part->SetValue("name", "Part & piece " + std::to_string(i), true);
        part->SetValue("uuid", "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", true);
        part->SetIntValue("visible", i % 2);
        part->SetFloatValue("scale", 1.0 + i * 0.001);
        part->SetVectorValue("position", static_cast<float>(i) * 0.5f, -1.25f, 0.1f);
    }
    // 99,999 parts with ten elements each, a last part with nine and the root.
    TXMLNode* last = f->Root->AddChild("part");
    // Eight values and the part itself make nine elements: 99,999 * 10 + 9 + 1 for the root =
    // 1,000,000.
    for (int k = 0; k < 8; ++k) {
        last->SetIntValue(std::string("v").append(std::to_string(k)), k);
    }
    return f;
}

// Counts N itself and everything below it, so a leaf gives 1; the recursion goes as deep as the
// tree.
int64_t CountElements(const TXMLNode& N)
{
    int64_t n = 1;
    for (const auto& c : N.Children) {
        n += CountElements(*c);
    }
    return n;
}

const std::string& Text()
{
    // Built on the first call and kept until the program ends; the callers ask for it before their
    // loops, so building it is not timed.
    static const std::string text = [] {
        auto f = MakeTree();
        TMemoryStream m;
        f->SaveToStream(m, true);
        return m.DataString();
    }();
    return text;
}

void BM_XMLTreeWrite(benchmark::State& State)
{
    auto f = MakeTree();
    State.counters["elements"] = static_cast<double>(CountElements(*f->Root));
    int64_t bytes = 0;
    for (auto _ : State) {
        // A new stream each time, so growing its buffer is part of the measured write.
        TMemoryStream m;
        f->SaveToStream(m, true);
        bytes += m.Size();
        benchmark::DoNotOptimize(m.Memory());
    }
    State.SetBytesProcessed(bytes);
}
BENCHMARK(BM_XMLTreeWrite)->Unit(benchmark::kMillisecond);

void BM_XMLTreeRead(benchmark::State& State)
{
    const std::string& text = Text();
    TMemoryStream m;
    m.WriteString(text);
    int64_t elements = 0;
    for (auto _ : State) {
        // The stream is shared by all iterations and must be rewound, since filling it or parsing
        // it leaves the position behind the text.
        m.SetPosition(0);
        auto f = TXMLFile::CreateFromStream(m, static_cast<int32_t>(m.Size()), false);
        State.PauseTiming();
        elements = CountElements(*f->Root);
        f.reset();
        State.ResumeTiming();
    }
    State.counters["elements"] = static_cast<double>(elements);
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_XMLTreeRead)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_LIBXML2
void BM_LibXml2ReadMemory(benchmark::State& State)
{
    const std::string& text = Text();
    for (auto _ : State) {
        // The name only labels the document; the text comes from memory. The length is passed as
        // an int, so the text must stay below 2 GiB.
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr, XML_PARSE_NONET);
        if (doc == nullptr) {
            State.SkipWithError("libxml2 did not parse the text");
            break;
        }
        State.PauseTiming();
        xmlFreeDoc(doc);
        State.ResumeTiming();
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LibXml2ReadMemory)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
