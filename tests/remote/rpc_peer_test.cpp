// Who may talk to a server: loopback peers of loopback servers, and the shared token.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdlib>
#include <string>

#include "remote/rpc.h"

namespace {

// Checks which addresses count as loopback, then drives a server's accept handler with connections
// whose peer address the test makes up. The fixture keeps a server of the module and a plain Tcl
// socket server in one interpreter. handOver() connects to the plain one and gives its own end to
// the module as if newly accepted, while peerReads() plays the remote side from the other end.
// Both sides share one thread, so peerReads() has to run the event loop for them to get on.
TEST(RpcPeer, LoopbackAddresses)
{
    struct Row {
        const char* host;
        bool loopback;
    };
    // The whole 127 block counts, also when mapped into IPv6. A host name, the short form 127.1, a
    // trailing blank, an empty text and null all give false.
    const Row rows[] = {
        {"127.0.0.1", true},
        {"127.255.3.4", true},
        {"::1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:127.9.9.9", true},
        {"128.0.0.1", false},
        {"10.0.0.5", false},
        {"0.0.0.0", false},
        {"::ffff:10.0.0.1", false},
        {"::2", false},
        {"fe80::1", false},
        {"localhost", false},
        {"", false},
        {nullptr, false},
        {"127.0.0.1 ", false},
        {"127.1", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(tclrpc_is_loopback_address(r.host), r.loopback) << (r.host ? r.host : "(null)");
    EXPECT_TRUE(tclrpc_is_loopback_host("localhost"));
    EXPECT_TRUE(tclrpc_is_loopback_host("127.0.0.1"));
    EXPECT_FALSE(tclrpc_is_loopback_host("0.0.0.0"));
    EXPECT_FALSE(tclrpc_is_loopback_host("example.com"));
}

// A server made by the command, with accepted connections handed to the accept handler
// under a peer address of the test's choosing.
class RpcAcceptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        interp_ = Tcl_CreateInterp();
        ASSERT_EQ(tclrpc_init_stubs(interp_), TCL_OK);
        tclrpc_reset_state();
        // No token unless a test sets one: the token file of the user running the tests
        // stays untouched.
        ::setenv("QZT_RPCToken", "", 1);
        ASSERT_EQ(qzt_RPC_Init(interp_, "srv"), TCL_OK);
        ASSERT_EQ(Tcl_Eval(interp_, "qzt_MakeRPCServer 0"), TCL_OK) << Tcl_GetStringResult(interp_);
        listenName_ = Tcl_GetStringResult(interp_);
        // The first word of the command's result is the name that tclrpc_find() takes.
        listenName_ = listenName_.substr(0, listenName_.find(' '));
        // Port 0 lets the system pick a free port, and element 2 of -sockname tells which. The
        // accept script runs from the event loop, so ::peerChan is set once events are processed,
        // not at connect time.
        ASSERT_EQ(Tcl_Eval(interp_,
                           "set ::peer [socket -server {apply {{c h p} {"
                           "fconfigure $c -translation binary -blocking 0; set ::peerChan $c}}} 0];"
                           "lindex [fconfigure $::peer -sockname] 2"),
                  TCL_OK);
        port_ = std::stoi(Tcl_GetStringResult(interp_));
    }
    void TearDown() override
    {
        ::unsetenv("QZT_RPCToken");
        tclrpc_reset_state();
        Tcl_DeleteInterp(interp_);
    }
    // Connects to the plain peer server and hands our end to the accept handler.
    size_t handOver(const char* host)
    {
        Tcl_Channel chan = Tcl_OpenTcpClient(interp_, port_, "127.0.0.1", nullptr, 0, 0);
        EXPECT_NE(chan, nullptr);
        size_t before = tclrpc_state().channels.size();
        qzt_MakeConnection(tclrpc_find(listenName_.c_str()).get(), chan, const_cast<char*>(host), 4000);
        // 1 when the handler kept the connection, 0 when it refused it.
        return tclrpc_state().channels.size() - before;
    }
    // Returns the first text to arrive, which may hold several frames, the eof marker when the
    // other end has closed with nothing left to read, or an empty string after 200 rounds with
    // pauses of 5 ms.
    std::string peerReads()
    {
        for (int i = 0; i < 200; ++i) {
            Tcl_Eval(interp_,
                     "update; if {![info exists ::peerChan]} {return -level 0 {}};"
                     "set d [read $::peerChan]; if {$d eq {} && [eof $::peerChan]} {set d <eof>}; set d");
            std::string got = Tcl_GetStringResult(interp_);
            if (!got.empty())
                return got;
            Tcl_Sleep(5);
        }
        return "";
    }
    Tcl_Interp* interp_ = nullptr;
    std::string listenName_;
    int port_ = 0;
};

TEST_F(RpcAcceptTest, LoopbackServerRefusesOtherPeers)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(handOver("10.0.0.5"), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("RPC(srv): connection from 10.0.0.5 port 4000 refused"), std::string::npos) << err;
}

TEST_F(RpcAcceptTest, LoopbackPeersGetTheConnectFrame)
{
    for (const char* host : {"127.0.0.1", "::1", "::ffff:127.0.0.2"}) {
        tclrpc_state().serial = 0;
        EXPECT_EQ(handOver(host), 1u) << host;
        EXPECT_EQ(peerReads(), "c 00000003 1 ") << host;
        Tcl_Eval(interp_, "close $::peerChan; unset ::peerChan");
    }
}

TEST_F(RpcAcceptTest, TokenGuardsRequests)
{
    struct Row {
        const char* handshake;
        bool answered;
    };
    // Hand-made "i" frames: none, a wrong token, the right one.
    const Row rows[] = {
        {"", false},
        {"i 00000011 10000009 1 wrong", false},
        {"i 00000012 10000009 1 s3cret", true},
    };
    tclrpc_set_token("s3cret");
    for (const Row& r : rows) {
        ASSERT_EQ(handOver("127.0.0.1"), 1u);
        peerReads();  // the connect frame
        // The handshake and the request go out in one write, so the token has to be judged before
        // the request behind it is answered. A missing or wrong token ends in a closed connection,
        // not in an error reply.
        std::string script = std::string("puts -nonewline $::peerChan {") + r.handshake +
                             "e 00000013 1000000a {set a 1}}; flush $::peerChan";
        testing::internal::CaptureStderr();
        ASSERT_EQ(Tcl_Eval(interp_, script.c_str()), TCL_OK);
        std::string answer = peerReads();
        std::string err = testing::internal::GetCapturedStderr();
        if (r.answered) {
            EXPECT_EQ(answer.substr(0, 2), "r ") << r.handshake;
        } else {
            EXPECT_EQ(answer, "<eof>") << r.handshake;
            EXPECT_NE(err.find("closing it"), std::string::npos) << err;
        }
        Tcl_Eval(interp_, "close $::peerChan; unset ::peerChan");
    }
}

TEST_F(RpcAcceptTest, CallAbortAnswersTheWaitingCallWithAFailure)
{
    ASSERT_EQ(handOver("127.0.0.1"), 1u);
    peerReads();  // the connect frame
    std::string name;
    // Besides the listening server the state holds one record, the connection just handed over;
    // its key is the name that the commands take.
    for (auto& [key, rec] : tclrpc_state().channels)
        if (!rec->listening)
            name = key;
    // Serial 4 gives the two frames ids 5 and 6: a status frame with the options, then an empty
    // reply. The first length is 5 characters up to the options plus 31 for their braced text, 36
    // or 24 in hex.
    tclrpc_state().serial = 4;
    ASSERT_EQ(qzt_RPCCallAbort(interp_, name.c_str(), "-code 1 -errorcode {SIM STOP}", 1), TCL_OK);
    EXPECT_EQ(peerReads(), "x 00000024 5 1 {-code 1 -errorcode {SIM STOP}}r 00000005 6 {}");
    EXPECT_EQ(qzt_RPCCallAbort(interp_, "nosuch", "", 1), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), "Invalid channel: nosuch");
    Tcl_Eval(interp_, "close $::peerChan; unset ::peerChan");
}

TEST_F(RpcAcceptTest, RequestThatClosesItsChannelIsNotAnswered)
{
    ASSERT_EQ(handOver("127.0.0.1"), 1u);
    peerReads();
    std::string name;
    for (auto& [key, rec] : tclrpc_state().channels)
        if (!rec->listening)
            name = key;
    std::string cmd = "{set ::ran yes; qzt_RPCClose " + name + "}";
    char head[16];
    // The 10 added is the eight-digit id with the space on either side of it.
    std::snprintf(head, sizeof head, "e %08zx", cmd.size() + 10);
    std::string frame = std::string(head) + " 10000003 " + cmd;
    // Going through a variable keeps Tcl from parsing the frame's braces and semicolon as part of
    // the script.
    Tcl_SetVar(interp_, "frame", frame.c_str(), TCL_GLOBAL_ONLY);
    ASSERT_EQ(Tcl_Eval(interp_, "puts -nonewline $::peerChan $::frame; flush $::peerChan"), TCL_OK);
    std::string got = peerReads();
    // The close frame must come without the reply that would otherwise follow a request, although
    // ::ran shows that the command did run.
    EXPECT_EQ(got.substr(0, 2), "z ") << got;
    EXPECT_EQ(got.find("r "), std::string::npos) << got;
    EXPECT_STREQ(Tcl_GetVar(interp_, "::ran", TCL_GLOBAL_ONLY), "yes");
}

}  // namespace
