#include "SecretServiceStore.h"

#include <QByteArray>
#include <cstring>
#include <libsecret/secret.h>

namespace {

const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "org.corvisto.Manager.MasterPassword";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"settings-file", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

constexpr const char* Attribute = "settings-file";

// Whether the call failed; the error is freed either way.
bool Failed(GError* error) {
    if (error == nullptr)
        return false;
    g_error_free(error);
    return true;
}

} // namespace

SecretStore::Lookup SecretServiceStore::Find(const QString& key) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, Attribute,
                                                key.toUtf8().constData(), nullptr);
    if (Failed(error))
        return {Status::Unavailable, {}};
    if (secret == nullptr)
        return {Status::Missing, {}};
    Lookup found{Status::Found, QString::fromUtf8(secret)};
    // Overwrites the secret before freeing it.
    secret_password_free(secret);
    return found;
}

SecretStore::Lookup SecretServiceStore::Holds(const QString& key) {
    GError* error = nullptr;
    GList* items = secret_password_search_sync(Schema(), SECRET_SEARCH_ALL, nullptr, &error,
                                               Attribute, key.toUtf8().constData(), nullptr);
    if (Failed(error))
        return {Status::Unavailable, {}};
    const Status status = items != nullptr ? Status::Found : Status::Missing;
    g_list_free_full(items, g_object_unref);
    return {status, {}};
}

bool SecretServiceStore::Store(const QString& key, const QString& label, const QString& secret) {
    QByteArray bytes = secret.toUtf8();
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), bytes.constData(), nullptr,
        &error, Attribute, key.toUtf8().constData(), nullptr);
    explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return !Failed(error) && stored;
}

bool SecretServiceStore::Remove(const QString& key) {
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, Attribute, key.toUtf8().constData(),
                               nullptr);
    return !Failed(error);
}
