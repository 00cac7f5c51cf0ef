#pragma once
// The Fast Infoset library of the Java world (Debian libfastinfoset-java,
// run with default-jdk-headless) as an independent writer and reader of
// binary X3D: its XML_SAX_FI tool turns XML into Fast Infoset with literal
// names, and tests/mesh/formats/java/FiToXml.java, compiled while the test
// runs, turns a document that names the X3D external vocabulary back into
// XML and XML into such a document, from the vocabulary tables of our
// library.

#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/mesh/formats/FormatsTestSupport.h"
#include "x3dlib/X3DModel.h"

namespace javafi {

inline const std::string Jar = "/usr/share/java/FastInfoset.jar";
inline const std::string UtilitiesJar = "/usr/share/java/FastInfosetUtilities.jar";

inline bool Available()
{
    return ::access(Jar.c_str(), R_OK) == 0 && ::access(UtilitiesJar.c_str(), R_OK) == 0 &&
           formatstest::RunProgram({"javac", "-version"}, "", "", nullptr) == 0;
}

// "java -cp <jars> com.sun.xml.fastinfoset.tools.XML_SAX_FI in out": 0 on success.
inline int XmlToFastInfoset(const std::string& In, const std::string& Out)
{
    return formatstest::RunProgram(
        {"java", "-cp", Jar + ":" + UtilitiesJar, "com.sun.xml.fastinfoset.tools.XML_SAX_FI", In, Out}, "", "",
        nullptr);
}

// Compiles FiToXml into Folder and writes the vocabulary our writer numbers
// its names by; false when javac fails.
inline bool PrepareFiToXml(const std::string& Folder)
{
    std::ofstream V(Folder + "/vocabulary.txt");
    for (int32_t i = 0; i < qvx3d::VocabularyNodeCount(); ++i)
        V << "E " << qvx3d::NodeName(i) << '\n';
    for (int32_t i = 0; i < qvx3d::VocabularyFieldCount(); ++i)
        V << "A " << qvx3d::FieldName(i) << '\n';
    for (int32_t i = 0; i < qvx3d::VocabularyValueCount(); ++i)
        V << "V " << qvx3d::VocabularyValue(i) << '\n';
    V.close();
    return formatstest::RunProgram({"javac", "-nowarn", "-cp", Jar, "-d", Folder,
                                    std::string(QV_SOURCE_DIR) + "/tests/mesh/formats/java/FiToXml.java"},
                                   "", "", nullptr) == 0;
}

// FiToXml of a prepared Folder: 0 on success.
inline int FastInfosetToXml(const std::string& Folder, const std::string& In, const std::string& Out)
{
    return formatstest::RunProgram({"java", "-cp", Jar + ":" + Folder, "FiToXml", Folder + "/vocabulary.txt", In, Out},
                                   "", "", nullptr);
}

// XML (without a DOCTYPE, which the Java parser would fetch) into a Fast
// Infoset document of the X3D external vocabulary: 0 on success.
inline int XmlToVocabularyFastInfoset(const std::string& Folder, const std::string& In, const std::string& Out)
{
    return formatstest::RunProgram(
        {"java", "-cp", Jar + ":" + Folder, "FiToXml", "--encode", Folder + "/vocabulary.txt", In, Out}, "", "",
        nullptr);
}

} // namespace javafi
