/*
 * Makes, with the openssl program, two self-signed CAs with P-256 keys and a server certificate
 * signed by the first, writing every key and certificate into the given folder. The constructor
 * does all the work and records in made() whether every openssl run succeeded; the accessors only
 * build paths and do not check the files.
 */
#pragma once

#include "ServerProcess.h"

// Certificates made for the test with the openssl program: a CA that signs
// the servers' certificate (for 127.0.0.1 and localhost), and another CA that
// signed nothing of theirs.
class TestCertificates {
public:
    explicit TestCertificates(fs::path folder)
        : m_folder(std::move(folder))
    {
        fs::create_directories(m_folder);
        writeFile(m_folder / "server.ext",
            "subjectAltName = IP:127.0.0.1, DNS:localhost\nbasicConstraints = CA:FALSE\n"
            "extendedKeyUsage = serverAuth\n");
        // The steps stop at the first failure through &&, and their order matters: the server
        // request needs its key, and signing needs the CA and the extension file written above.
        m_made = makeCa("ca") && makeCa("other-ca") &&
                 openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", path("server.key"), "-out", path("server.csr"), "-subj", "/CN=localhost"}) &&
                 openssl({"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                     "-set_serial", "2", "-days", "2", "-extfile", path("server.ext"), "-out", path("server.pem")});
    }

    bool made() const { return m_made; }
    std::string ca() const { return path("ca.pem"); }
    std::string otherCa() const { return path("other-ca.pem"); }
    std::string serverCertificate() const { return path("server.pem"); }
    std::string serverKey() const { return path("server.key"); }

private:
    std::string path(const char *name) const { return (m_folder / name).string(); }

    bool makeCa(const std::string &name) const
    {
        return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", path((name + ".key").c_str()), "-out", path((name + ".pem").c_str()), "-days", "2", "-subj",
            "/CN=Tarvo test " + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
            "keyUsage=critical,keyCertSign,cRLSign"});
    }

    bool openssl(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), "/usr/bin/openssl");
        // Output and errors are appended to openssl.log in the folder; a nonzero exit or a failed
        // start counts as failure.
        return runProgram(arguments, m_folder / "openssl.log") == 0;
    }

    fs::path m_folder;
    bool m_made = false;
};
