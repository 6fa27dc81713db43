// ZorError, the two raise functions, and MD5 against the RFC 1321 suite.
#include "test_support.h"

using namespace rt;

namespace {

// Runs `body` with an error block that keeps the error and answers `answer`.
Usual withCatchingBlock(Usual& caught, const Usual& answer, const std::function<Usual()>& body) {
    Usual prev = ErrorBlock(Usual(makeBlock([&](Args a) {
        caught = a.empty() ? Usual() : a[0];
        return answer;
    }, 1)));
    Usual r = body();
    ErrorBlock(prev);
    return r;
}

Usual field(const Usual& e, const char* name) { return errGet(e.objectRef(), name); }

}  // namespace

TEST(ZorError, InitSetsTheFieldsByGeneralCode) {
    struct Case {
        Usual gencode;
        int wantGen;
        bool argsHoldValue;
    } cases[] = {{Usual(1), 1, true}, {Usual(2), 2, false}, {Usual(), 35, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wantGen);
        Usual owner = CreateInstance(Symbol("ERROR"));
        Usual e = CreateInstance(Symbol("ZORERROR"));
        ASSERT_TRUE(e.isObject());
        EXPECT_TRUE(IsInstanceOf(e, Symbol("ERROR")));
        std::vector<Usual> args{owner, Usual(Symbol("REMOTEOBJECT_INVOKE")), c.gencode, Usual("bad call"), Usual(5), Usual("nArg")};
        Send(e, Symbol("INIT"), Args(args));
        EXPECT_EQ(field(e, "SUBSYSTEM").str(), "Zonal Object Runtime");
        EXPECT_EQ(field(e, "GENCODE").asInt(), c.wantGen);
        EXPECT_EQ(field(e, "FUNCSYM").asSymbol(), Symbol("REMOTEOBJECT_INVOKE"));
        EXPECT_EQ(field(e, "CALLFUNCSYM").asSymbol(), Symbol("REMOTEOBJECT_INVOKE"));
        EXPECT_EQ(field(e, "DESCRIPTION").str(), "bad call");
        EXPECT_EQ(field(e, "METHODSELF").identity(), owner.identity());
        EXPECT_EQ(field(e, "SEVERITY").asInt(), 2);
        Array argsField = field(e, "ARGS").array();
        if (c.argsHoldValue) {
            ASSERT_EQ(argsField.size(), 1u);
            EXPECT_EQ(argsField[0].asInt(), 5);
            EXPECT_EQ(field(e, "ARG").str(), "nArg");
        } else {
            EXPECT_TRUE(argsField.empty());
            EXPECT_EQ(field(e, "TRIES").asInt(), 1);
        }
    }
}

TEST(ZorError, ThrowBreaksToARecoverPointElseRaises) {
    Usual e = CreateInstance(Symbol("ZORERROR"));
    Usual recovered;
    EXPECT_FALSE(Sequence([&] { Send(e, Symbol("THROW")); }, &recovered));
    EXPECT_EQ(recovered.identity(), e.identity());

    Usual caught;
    Usual r = withCatchingBlock(caught, Usual(77), [&] { return Send(e, Symbol("THROW")); });
    EXPECT_EQ(r.asInt(), 77);
    EXPECT_EQ(caught.identity(), e.identity());
}

TEST(ZorError, RaiseErrorUsesTheSubsystemAndAnswersTheBlock) {
    Usual caught;
    Usual r = withCatchingBlock(caught, Usual("handled"), [] {
        return CallFunction("ZORRAISEERROR", {Usual(Symbol("ZORSKIP")), Usual("no server"), Usual(12)});
    });
    EXPECT_EQ(r.str(), "handled");
    ASSERT_TRUE(caught.isObject());
    EXPECT_EQ(field(caught, "SUBSYSTEM").str(), "Zonal Object Runtime");
    EXPECT_EQ(field(caught, "FUNCSYM").asSymbol(), Symbol("ZORSKIP"));
    EXPECT_EQ(field(caught, "DESCRIPTION").str(), "no server");
    EXPECT_EQ(field(caught, "SUBCODE").asInt(), 12);
    withCatchingBlock(caught, Usual(), [] { return CallFunction("ZORRAISEERROR", {Usual(Symbol("X")), Usual("d")}); });
    EXPECT_EQ(field(caught, "SUBCODE").asInt(), 0);
}

TEST(ZorError, DoErrorRaisesAPlainRuntimeError) {
    zt::TraceCapture trace;
    Usual caught;
    withCatchingBlock(caught, Usual(), [] {
        return CallFunction("__DOERROR", {Usual(21), Usual("ZORFS"), Usual(Symbol("OPENFILE"))});
    });
    ASSERT_TRUE(caught.isObject());
    EXPECT_EQ(field(caught, "SUBSYSTEM").str(), "ZORFS");
    EXPECT_EQ(field(caught, "GENCODE").asInt(), 21);
    EXPECT_TRUE(field(caught, "CANDEFAULT").asLogic());
    EXPECT_EQ(field(caught, "ARG").str(), "OPENFILE");
    EXPECT_TRUE(trace.contains("__DOERROR 21 ZORFS OPENFILE"));
}

TEST(Md5, Rfc1321Suite) {
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CallFunction("CALCMD5", {Usual(c.text)}).str(), c.digest);
        std::vector<Usual> args{Usual(c.text), Usual()};
        EXPECT_TRUE(CallFunction(Symbol("MC_MD5"), Args(args)).asLogic());
        ASSERT_EQ(args[1].str().size(), 16u);
        EXPECT_EQ(rt::hexBytes(args[1].str()), c.digest);
    }
}

TEST(Md5, TheTextNeverReachesTheTrace) {
    zt::TraceCapture trace;
    CallFunction("CALCMD5", {Usual("s3cret-password")});
    EXPECT_FALSE(trace.contains("s3cret"));
    EXPECT_TRUE(trace.contains("CALCMD5 15 bytes"));
}
