#include "MRemoteNgFile.h"

#include "ImportAddress.h"
#include "ImportFields.h"
#include "MRemoteNgCipher.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <memory>

namespace {

// Reads the Node elements of one level and everything beneath them.
class NodeReader {
public:
    NodeReader(const QString& fileName, const MRemoteNgCipher* cipher, ImportBatch& batch)
        : fileName_(fileName)
        , cipher_(cipher)
        , batch_(batch) {}

    // Reads up to the end of the element the reader stands in; false when the XML is broken.
    bool ReadChildren(QXmlStreamReader& xml, const QStringList& folders) {
        while (xml.readNextStartElement()) {
            if (xml.name() != u"Node"_qs) {
                xml.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString name = attributes.value(u"Name"_qs).toString();
            if (attributes.value(u"Type"_qs) == u"Container"_qs) {
                QStringList inner = folders;
                // A folder name with '/' in it would read as two levels.
                inner.append(QString(name).replace(u'/', u'-'));
                if (!ReadChildren(xml, inner))
                    return false;
                continue;
            }
            Connection(attributes, name, folders);
            xml.skipCurrentElement();
        }
        return !xml.hasError();
    }

private:
    void Connection(const QXmlStreamAttributes& attributes, const QString& name,
                    const QStringList& folders) {
        ImportEntry entry;
        entry.source = folders.isEmpty() ? fileName_ : fileName_ + u": "_qs + folders.join(u'/');
        entry.record.name = name;
        entry.record.group = folders.join(u'/');
        const QString protocol = attributes.value(u"Protocol"_qs).toString();
        const QString host = attributes.value(u"Hostname"_qs).toString().trimmed();
        const QString port = attributes.value(u"Port"_qs).toString();
        if (protocol != u"VNC"_qs) {
            entry.refusal = QStringLiteral("it is a %1 connection, not VNC").arg(protocol);
        } else if (host.isEmpty()) {
            entry.refusal = QStringLiteral("it names no host");
        } else if (port.trimmed().isEmpty()) {
            entry.record.host = host;
        } else if (const std::optional<int> number = ImportAddress::Port(port)) {
            entry.record.host = ImportAddress::Join(host, number);
        } else {
            entry.refusal = QStringLiteral("its port \"%1\" is not a port").arg(port);
        }
        entry.record.user = attributes.value(u"Username"_qs).toString();
        entry.record.viewOnly = ImportFields::Flag(attributes.value(u"VNCViewOnly"_qs).toString());
        const QString password = attributes.value(u"Password"_qs).toString();
        if (!password.isEmpty()) {
            const std::optional<QByteArray> plain =
                cipher_ ? cipher_->Decrypt(password) : std::nullopt;
            if (plain)
                entry.record.password = QString::fromUtf8(*plain);
            else
                entry.notes.append(QStringLiteral("its password could not be deciphered, so it "
                                                  "is imported without one"));
        }
        batch_.entries.push_back(std::move(entry));
    }

    const QString& fileName_;
    const MRemoteNgCipher* cipher_;
    ImportBatch& batch_;
};

const QString NotProtected = QStringLiteral("ThisIsNotProtected");
const QString ProtectedProof = QStringLiteral("ThisIsProtected");

} // namespace

MRemoteNgFile::Result MRemoteNgFile::Read(const QString& fileName, const QByteArray& bytes,
                                          const QString& password) {
    Result result;
    ImportBatch& batch = result.batch;
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != u"Connections"_qs) {
        batch.failure = QStringLiteral("it is not an mRemoteNG connection file");
        return result;
    }
    const QXmlStreamAttributes root = xml.attributes();
    std::unique_ptr<MRemoteNgCipher> cipher;
    if (root.value(u"EncryptionEngine"_qs) == u"AES"_qs &&
        root.value(u"BlockCipherMode"_qs) == u"GCM"_qs) {
        bool numeric = false;
        int iterations = root.value(u"KdfIterations"_qs).toInt(&numeric);
        if (!numeric)
            iterations = 1000; // the attribute came with the cipher; files before it used this
        cipher = std::make_unique<MRemoteNgCipher>(
            password.isEmpty() ? MRemoteNgCipher::DefaultPassword : password, iterations);
        const std::optional<QByteArray> proof =
            cipher->Decrypt(root.value(u"Protected"_qs).toString());
        const QString proven = proof ? QString::fromUtf8(*proof) : QString();
        if (proven != NotProtected && proven != ProtectedProof) {
            result.needsPassword = true;
            batch.failure = password.isEmpty()
                                ? QStringLiteral("it is protected by a password of its own")
                                : QStringLiteral("the password does not open it");
            return result;
        }
    }
    NodeReader nodes(fileName, cipher.get(), batch);
    QString broken;
    if (ImportFields::Flag(root.value(u"FullFileEncryption"_qs).toString())) {
        const std::optional<QByteArray> inner =
            cipher ? cipher->Decrypt(xml.readElementText()) : std::nullopt;
        if (!inner) {
            batch.failure = QStringLiteral("its connections could not be deciphered");
            return result;
        }
        QXmlStreamReader innerXml(QByteArray("<n>") + *inner + QByteArray("</n>"));
        if (!innerXml.readNextStartElement() || !nodes.ReadChildren(innerXml, {}))
            broken = innerXml.errorString();
    } else if (!nodes.ReadChildren(xml, {})) {
        broken = xml.errorString();
    }
    if (!broken.isNull()) {
        batch.entries.clear();
        batch.failure = QStringLiteral("its XML is broken (%1)").arg(broken);
    }
    return result;
}
