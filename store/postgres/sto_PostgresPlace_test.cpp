#include "store/postgres/sto_PostgresPlace.h"

#include <gtest/gtest.h>

#include "store/base/sto_Exception.h"
#include "store/sto_Servers.h"

namespace PostgresPlaceTest {

TEST(PostgresPlaceTest, TheStoreIsWhatFollowsTheHash) {
  sto_PostgresPlace const place = sto_PostgresPlace::Of("postgresql://ann@host:5433/models#wing 3");
  EXPECT_EQ(place.m_Uri, "postgresql://ann@host:5433/models");
  EXPECT_EQ(place.m_Store, "wing 3");
  EXPECT_EQ(place.m_Name, "postgresql://ann@host:5433/models#wing 3");
}

TEST(PostgresPlaceTest, NoPasswordIsShown) {
  EXPECT_EQ(sto_ShownLocation("postgresql://ann:secret@host/models#wing"),
            "postgresql://ann@host/models#wing");
  EXPECT_EQ(sto_ShownLocation("postgresql://ann:se:c/r@et@host/models#wing"),
            "postgresql://ann@host/models#wing");
  EXPECT_EQ(sto_ShownLocation("postgres://host/models?user=ann&password=secret#wing"),
            "postgres://host/models?user=ann&password=...#wing");
  EXPECT_EQ(sto_ShownLocation("postgres://host/models?sslpassword=secret&password=secret"),
            "postgres://host/models?sslpassword=...&password=...");
  EXPECT_EQ(sto_ShownLocation("postgresql://:secret@host/models#wing"), "postgresql://@host/models#wing");
}

TEST(PostgresPlaceTest, APortIsNoPassword) {
  for (char const* location : {"postgresql://host:5433/models#wing", "postgresql://ann@host:5433/models#wing",
                               "postgresql://ann@[::1]:5433/models?connect_timeout=3#a@b"})
    EXPECT_EQ(sto_ShownLocation(location), location);
}

TEST(PostgresPlaceTest, FilesAreShownAsTheyAre) {
  EXPECT_FALSE(sto_IsOnServer("models/a:b@c.kvs"));
  EXPECT_EQ(sto_ShownLocation("models//a:b@c.kvs?password=1"), "models//a:b@c.kvs?password=1");
}

TEST(PostgresPlaceTest, AFileIsNotRemoved) {
  try {
    sto_RemoveFromServer("model.kvs");
    FAIL();
  } catch (sto_Exception const& failure) {
    EXPECT_EQ(failure.Kind(), sto_ErrorKind::Misuse);
    EXPECT_STREQ(failure.what(), "model.kvs: This is no store on a server; delete the file.");
  }
}

TEST(PostgresPlaceTest, ALocationWithoutAStoreIsRefused) {
  for (char const* location :
       {"postgresql://ann:secret@host/models", "postgresql://ann:secret@host/models#"}) {
    try {
      static_cast<void>(sto_PostgresPlace::Of(location));
      FAIL() << location;
    } catch (sto_Exception const& failure) {
      EXPECT_EQ(failure.Kind(), sto_ErrorKind::Misuse);
      std::string const message = failure.what();
      EXPECT_NE(message.find("names no store"), std::string::npos) << message;
      EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
  }
}

} // namespace PostgresPlaceTest
