/* Connects libvncclient to host:port with a user name and password (Apple Remote Desktop
 * authentication when the server offers it) and says whether the handshake succeeded:
 * exit status 0 on success. The ARD test peer is checked with it before it judges our client. */
#include <rfb/rfbclient.h>
#include <stdlib.h>
#include <string.h>

static const char* user;
static const char* pass;

static rfbCredential* credential(rfbClient* client, int type) {
    (void)client;
    if (type != rfbCredentialTypeUser) return NULL;
    rfbCredential* c = calloc(1, sizeof *c);
    c->userCredential.username = strdup(user);
    c->userCredential.password = strdup(pass);
    return c;
}

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    user = argv[3];
    pass = argv[4];
    rfbClient* client = rfbGetClient(8, 3, 4);
    client->GetCredential = credential;
    client->serverHost = strdup(argv[1]);
    client->serverPort = atoi(argv[2]);
    if (!rfbInitClient(client, NULL, NULL)) return 1; /* frees the client */
    rfbClientCleanup(client);
    return 0;
}
