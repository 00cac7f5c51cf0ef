// Turns a Fast Infoset document into XML with the Fast Infoset library of
// the Java world (Debian libfastinfoset-java), an independent reader of our
// binary X3D files, and with --encode XML into a Fast Infoset document of
// the same vocabulary (names and the values it holds by index, other short
// values added to the tables), an independent writer. The X3D external
// vocabulary "urn:external-vocabulary" is read from a text file: one entry
// a line, "E " element names and "A " attribute names in index order, "V "
// attribute values.
//
//   java -cp FastInfoset.jar:. FiToXml vocabulary.txt in.x3db out.x3d
//   java -cp FastInfoset.jar:. FiToXml --encode vocabulary.txt in.x3d out.x3db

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
import javax.xml.parsers.SAXParserFactory;
import javax.xml.transform.TransformerFactory;
import javax.xml.transform.sax.SAXSource;
import javax.xml.transform.stream.StreamResult;

import org.jvnet.fastinfoset.ExternalVocabulary;
import org.jvnet.fastinfoset.Vocabulary;
import org.xml.sax.InputSource;
import org.xml.sax.XMLReader;

import com.sun.xml.fastinfoset.sax.SAXDocumentParser;
import com.sun.xml.fastinfoset.sax.SAXDocumentSerializer;

public final class FiToXml {
    private static final String URI = "urn:external-vocabulary";

    public static void main(String[] args) throws Exception {
        if (args[0].equals("--encode")) {
            final SAXDocumentSerializer serializer = new SAXDocumentSerializer();
            serializer.setExternalVocabulary(new ExternalVocabulary(URI, readVocabulary(args[1])));
            final SAXParserFactory factory = SAXParserFactory.newInstance();
            factory.setNamespaceAware(true);
            try (InputStream in = new BufferedInputStream(new FileInputStream(args[2]));
                 OutputStream out = new FileOutputStream(args[3])) {
                serializer.setOutputStream(out);
                final XMLReader reader = factory.newSAXParser().getXMLReader();
                reader.setContentHandler(serializer);
                reader.parse(new InputSource(in));
            }
            return;
        }
        final Map<String, Object> external = new HashMap<>();
        external.put(URI, new ExternalVocabulary(URI, readVocabulary(args[0])));
        final SAXDocumentParser parser = new SAXDocumentParser();
        parser.setExternalVocabularies(external);
        try (InputStream in = new BufferedInputStream(new FileInputStream(args[1]));
             OutputStream out = new FileOutputStream(args[2])) {
            TransformerFactory.newInstance().newTransformer().transform(new SAXSource(parser, new InputSource(in)),
                                                                        new StreamResult(out));
        }
    }

    private static Vocabulary readVocabulary(String file) throws Exception {
        final Vocabulary vocabulary = new Vocabulary();
        for (String line : Files.readAllLines(Paths.get(file), StandardCharsets.UTF_8)) {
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
        return vocabulary;
    }
}
