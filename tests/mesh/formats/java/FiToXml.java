// Turns a Fast Infoset document into XML with the Fast Infoset library of
// the Java world (Debian libfastinfoset-java), an independent reader of our
// binary X3D files. The X3D external vocabulary "urn:external-vocabulary"
// is registered from a text file: one name a line, "E " element names and
// "A " attribute names in index order, "V " attribute values.
//
//   java -cp FastInfoset.jar:. FiToXml vocabulary.txt in.x3db out.x3d

import java.io.BufferedInputStream;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.HashMap;
import java.util.Map;

import javax.xml.namespace.QName;
import javax.xml.transform.TransformerFactory;
import javax.xml.transform.sax.SAXSource;
import javax.xml.transform.stream.StreamResult;

import org.jvnet.fastinfoset.ExternalVocabulary;
import org.jvnet.fastinfoset.Vocabulary;
import org.xml.sax.InputSource;

import com.sun.xml.fastinfoset.sax.SAXDocumentParser;

public final class FiToXml {
    public static void main(String[] args) throws Exception {
        final Vocabulary vocabulary = new Vocabulary();
        for (String line : Files.readAllLines(Paths.get(args[0]), StandardCharsets.UTF_8)) {
            if (line.length() < 3)
                continue;
            final String name = line.substring(2);
            switch (line.charAt(0)) {
            case 'E':
                vocabulary.elements.add(new QName(name));
                break;
            case 'A':
                vocabulary.attributes.add(new QName(name));
                break;
            case 'V':
                vocabulary.attributeValues.add(name);
                break;
            default:
                throw new IllegalArgumentException("bad vocabulary line: " + line);
            }
        }
        final Map<String, Object> external = new HashMap<>();
        external.put("urn:external-vocabulary", new ExternalVocabulary("urn:external-vocabulary", vocabulary));
        final SAXDocumentParser parser = new SAXDocumentParser();
        parser.setExternalVocabularies(external);
        try (InputStream in = new BufferedInputStream(new FileInputStream(args[1]));
             OutputStream out = new FileOutputStream(args[2])) {
            TransformerFactory.newInstance().newTransformer().transform(new SAXSource(parser, new InputSource(in)),
                                                                        new StreamResult(out));
        }
    }
}
