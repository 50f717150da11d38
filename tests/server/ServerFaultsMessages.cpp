#include <optional>

#include "tests/server/ServerMessages.h"
#include "tests/support/server/PostgresServer.h"

// What programs are told when a server refuses.

namespace ServerFaults {

TEST_F(ServerMessagesTest, AWrongPassword) {
  PostgresServer const server;
  std::string const folder = server.Place().m_Folder;
  ServerSql(server.Place().Uri()).Run("CREATE ROLE ann LOGIN PASSWORD 'right'");
  Expect(TryOpen("postgresql://ann:Sesame1@/postgres?host=" + folder + "#plates"), sto_ErrorKind::Unavailable,
         "postgresql://ann@/postgres?host=" + folder + "#plates", {"password authentication failed", "ann"});
  Expect(TryOpen("postgresql:///postgres?user=ann&password=Sesame2&host=" + folder + "#plates"),
         sto_ErrorKind::Unavailable, "#plates", {"password authentication failed", "ann"});
  Expect(TryOpen("postgresql://ann@/postgres?host=" + folder + "#plates"), sto_ErrorKind::Unavailable,
         "#plates", {"password"});
  // The right password is not enough to get at the tables, but it is accepted.
  FaultsOutcome const accepted = TryOpen("postgresql://ann:right@/postgres?host=" + folder + "#plates");
  EXPECT_EQ(accepted.m_Text.find("authentication"), std::string::npos) << accepted.m_Text;
}

TEST_F(ServerMessagesTest, AUserWithoutRights) {
  static_cast<void>(NewStore());
  ServerSql sql(m_Place.Uri());
  sql.Run("CREATE ROLE bob LOGIN");
  std::string const location = Location(m_Place.Uri({}, "postgres", "bob"));
  Expect(TryOpen(location), sto_ErrorKind::NotFound, location, {"may not see it"});
  Expect(TryOpen(location + " new", sto_Mode::Create), sto_ErrorKind::Unavailable, location,
         {"permission denied", "make_store", "GRANT"});
  ServerSql(m_Place.Uri()).Run("CREATE DATABASE empty");
  std::string const empty = m_Place.Uri({}, "empty", "bob") + "#plates";
  Expect(TryOpen(empty), sto_ErrorKind::NotFound, empty, {"There are no stores in this database"});
  Expect(TryOpen(empty, sto_Mode::Create), sto_ErrorKind::Unavailable, empty, {"permission denied", "GRANT"});
  sql.Run("DROP DATABASE empty WITH (FORCE)");
  sql.Run("DROP ROLE bob");
}

TEST_F(ServerMessagesTest, ADatabaseOrAServerThatIsNotThere) {
  std::string const database = m_Place.Uri({}, "nowhere") + "#plates";
  Expect(TryOpen(database), sto_ErrorKind::NotFound, database, {"nowhere", "does not exist"});
  std::string const server = "postgresql://kvl:Sesame3@127.0.0.1:1/postgres#plates";
  Expect(TryOpen(server), sto_ErrorKind::Unavailable, "postgresql://kvl@127.0.0.1:1/postgres#plates",
         {"refused", "server running"});
  std::string const store = m_Place.Uri() + "#none";
  static_cast<void>(NewStore());
  Expect(TryOpen(store), sto_ErrorKind::NotFound, store, {"no store of this name"});
}

/// A database of its own, whose tables are spoiled.
class ServerTablesTest : public ServerMessagesTest {
 protected:
  ServerTablesTest() {
    ServerSql(m_Place.Uri()).Run("CREATE DATABASE spoiled");
    static_cast<void>(NewStore(m_Uri));
    m_Sql.emplace(m_Uri);
  }
  ~ServerTablesTest() override {
    m_Sql.reset();
    ServerSql(m_Place.Uri()).Run("DROP DATABASE spoiled WITH (FORCE)");
  }
  std::string m_Uri = m_Place.Uri({}, "spoiled");
  std::optional<ServerSql> m_Sql;
};

TEST_F(ServerTablesTest, OfANewerFormatAreLeftAlone) {
  m_Sql->Run("INSERT INTO kvl.format VALUES(99)");
  m_Sql->Run(
      "CREATE OR REPLACE FUNCTION kvl.open_drafts(my_store int8, up_to int8) RETURNS int8[] LANGUAGE sql STABLE "
      "AS 'SELECT NULL::int8[] /* newer */'");
  Expect(TryOpen(Location(m_Uri)), sto_ErrorKind::NewerFormat, Location(m_Uri), {"99"});
  Expect(TryOpen(Location(m_Uri), sto_Mode::ReadOnly), sto_ErrorKind::NewerFormat, Location(m_Uri), {"99"});
  Expect(TryOpen(m_Uri + "#another", sto_Mode::Create), sto_ErrorKind::NewerFormat, m_Uri + "#another",
         {"99"});
  EXPECT_EQ(m_Sql->Number("SELECT count(*) FROM pg_proc WHERE prosrc LIKE '%/* newer */%'"), 1);
  EXPECT_EQ(m_Sql->Number("SELECT count(*) FROM kvl.store"), 1);
}

TEST_F(ServerTablesTest, WithoutAColumnAreDamaged) {
  m_Sql->Run("ALTER TABLE kvl.head DROP COLUMN floor CASCADE");
  FaultsOutcome const outcome = FaultsTry([&] {
    sto_Store store = Open(Location(m_Uri), sto_Mode::ReadOnly);
    static_cast<void>(StepOf(store));
  });
  Expect(outcome, sto_ErrorKind::Damaged, Location(m_Uri), {"floor"});
}

TEST_F(ServerMessagesTest, AStatementThatTakesLongerThanItMayCanBeRepeated) {
  static_cast<void>(NewStore());
  sto_Options options;
  options.m_Program = "slow";
  Writer writer(Location(m_Place.Uri("options=-c%20statement_timeout%3D200")), options);
  sto_Transaction transaction(writer.Store());
  writer.SaveStep(1);
  {
    SlowCommits const slow(m_Place, 1);
    Expect(FaultsTry([&] { transaction.Commit(); }), sto_ErrorKind::Busy, "#" + NameOfStore(),
           {"statement timeout"});
    ExpectStep(0);
  }
  transaction.Commit();
  ExpectStep(1);
}

TEST_F(ServerMessagesTest, AServerThatIsReadOnly) {
  static_cast<void>(NewStore());
  std::string const location = Location(m_Place.Uri("options=-c%20default_transaction_read_only%3Don"));
  Expect(FaultsTry([&] { Writer(location).CommitStep(1); }), sto_ErrorKind::ReadOnly, "#" + NameOfStore(),
         {"read-only"});
  Expect(TryOpen(location + " new", sto_Mode::Create), sto_ErrorKind::ReadOnly, "#" + NameOfStore(),
         {"read-only"});
  ExpectStep(0);
}

} // namespace ServerFaults
