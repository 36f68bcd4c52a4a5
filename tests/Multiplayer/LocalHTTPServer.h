#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for tests of the script HTTP client: each connection gets
// one request read (headers and a Content-Length body) and recorded, then the fixed answer,
// or nothing at all while the server is told to stay silent. With TLS it speaks HTTPS with a
// freshly made self-signed certificate that no client can trust.

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TestHTTP
{

class CLocalHTTPServer
{
  public:
	enum eMode
	{
		ANSWER, // a 200 answer with the body
		SILENT, // read the request, never answer
		TLS,    // HTTPS with an untrusted certificate
	};

	explicit CLocalHTTPServer(eMode mode = ANSWER, std::string strBody = "hello") : m_eMode(mode), m_strBody(strBody)
	{
		m_iListen = socket(AF_INET, SOCK_STREAM, 0);
		int iOn = 1;
		setsockopt(m_iListen, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn));
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t iLength = sizeof(address);
		if (bind(m_iListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
		    listen(m_iListen, 64) != 0 || getsockname(m_iListen, reinterpret_cast<sockaddr*>(&address), &iLength) != 0)
			return;
		m_usPort = ntohs(address.sin_port);
		if (m_eMode == TLS)
			MakeTLSContext();
		m_Thread = std::thread([this] { Serve(); });
	}
	~CLocalHTTPServer()
	{
		m_bStop = true;
		if (m_Thread.joinable())
			m_Thread.join();
		for (int iSocket : m_Held)
			close(iSocket);
		close(m_iListen);
		if (m_pTLS != nullptr)
			SSL_CTX_free(m_pTLS);
	}

	std::string URL(const std::string& strPath = "/") const
	{
		return std::string(m_eMode == TLS ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_usPort) + strPath;
	}
	// Every request read so far, as received (request line, headers, body).
	std::vector<std::string> Requests()
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		return m_Requests;
	}

	unsigned short m_usPort = 0;

  private:
	void Serve()
	{
		while (!m_bStop)
		{
			pollfd pending{m_iListen, POLLIN, 0};
			if (poll(&pending, 1, 20) <= 0)
				continue;
			int iSocket = accept(m_iListen, nullptr, nullptr);
			if (iSocket < 0)
				continue;
			if (m_eMode == TLS)
			{
				// The client gives up at the certificate; nothing more to do.
				SSL* pSSL = SSL_new(m_pTLS);
				SSL_set_fd(pSSL, iSocket);
				SSL_accept(pSSL);
				SSL_free(pSSL);
				close(iSocket);
				continue;
			}
			std::string strRequest = ReadRequest(iSocket);
			{
				std::lock_guard<std::mutex> lock(m_Mutex);
				m_Requests.push_back(strRequest);
			}
			if (m_eMode == SILENT)
			{
				m_Held.push_back(iSocket);
				continue;
			}
			std::string strAnswer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_strBody.size()) +
			                        "\r\nConnection: close\r\n\r\n" + m_strBody;
			send(iSocket, strAnswer.data(), strAnswer.size(), MSG_NOSIGNAL);
			close(iSocket);
		}
	}

	static std::string ReadRequest(int iSocket)
	{
		std::string strRequest;
		char buffer[4096];
		for (;;)
		{
			size_t iEnd = strRequest.find("\r\n\r\n");
			if (iEnd != std::string::npos)
			{
				size_t iBody = 0;
				size_t iAt = strRequest.find("Content-Length: ");
				if (iAt != std::string::npos && iAt < iEnd)
					iBody = std::stoul(strRequest.substr(iAt + 16));
				if (strRequest.size() >= iEnd + 4 + iBody)
					return strRequest;
			}
			pollfd pending{iSocket, POLLIN, 0};
			if (poll(&pending, 1, 5000) <= 0)
				return strRequest;
			ssize_t iRead = recv(iSocket, buffer, sizeof(buffer), 0);
			if (iRead <= 0)
				return strRequest;
			strRequest.append(buffer, size_t(iRead));
		}
	}

	void MakeTLSContext()
	{
		EVP_PKEY* pKey = EVP_EC_gen("P-256");
		X509* pCertificate = X509_new();
		ASN1_INTEGER_set(X509_get_serialNumber(pCertificate), 1);
		X509_gmtime_adj(X509_getm_notBefore(pCertificate), 0);
		X509_gmtime_adj(X509_getm_notAfter(pCertificate), 3600);
		X509_set_pubkey(pCertificate, pKey);
		X509_NAME* pName = X509_get_subject_name(pCertificate);
		X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
		                           -1, 0);
		X509_set_issuer_name(pCertificate, pName);
		X509_sign(pCertificate, pKey, EVP_sha256());
		m_pTLS = SSL_CTX_new(TLS_server_method());
		SSL_CTX_use_certificate(m_pTLS, pCertificate);
		SSL_CTX_use_PrivateKey(m_pTLS, pKey);
		X509_free(pCertificate);
		EVP_PKEY_free(pKey);
	}

	eMode m_eMode;
	std::string m_strBody;
	int m_iListen = -1;
	std::atomic<bool> m_bStop{false};
	std::thread m_Thread;
	std::mutex m_Mutex;
	std::vector<std::string> m_Requests;
	std::vector<int> m_Held;
	SSL_CTX* m_pTLS = nullptr;
};

} // namespace TestHTTP
