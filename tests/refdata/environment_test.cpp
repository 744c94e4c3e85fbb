/*
 * Checks how the fuel list and heating objects hang off the TZeqSingle environment. The fixture
 * points the shared application-data and config locations at a temporary home and calls
 * InstallReferenceTables. After that, each Acquire of the environment builds both tables, reached
 * through its accessors and freed when the last reference goes. A data file that cannot be found
 * makes Acquire throw, and objects built while no one holds the environment must keep the tables
 * they point into alive.
 */
#include "environment/zeqsingle.h"
#include "platform/errors.h"
#include "refdata/heating.h"
#include "refdata/tables.h"
#include "refdatafixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeq;

namespace {
// Creates the shared folder the environment expects under a temporary home, then redirects both
// locations there before installing the tables.
class ReferenceTablesInEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        // The install step makes the shared folder; the environment expects it.
        ASSERT_TRUE(QDir(FHome.path()).mkpath(QStringLiteral("appdata/ZEQ/ZEQ Designer")));
        qputenv("ZEQ_COMMON_APPDATA", FHome.filePath("appdata").toUtf8());
        qputenv("XDG_CONFIG_HOME", FHome.filePath("config").toUtf8());
        InstallReferenceTables();
        InstallReferenceTables();  // harmless
    }
    // The variables are cleared so later tests see no paths into FHome, which is removed with the
    // fixture.
    void TearDown() override
    {
        qunsetenv("ZEQ_COMMON_APPDATA");
        qunsetenv("XDG_CONFIG_HOME");
    }

    QTemporaryDir FHome;
};

// Compares pointers, so only the list's own fuel objects count, not equal copies.
bool Owns(const TSap10FuelList& aFuels, const TSap10Fuel* aFuel)
{
    return std::find(aFuels.Items().begin(), aFuels.Items().end(), aFuel) != aFuels.Items().end();
}
}  // namespace

TEST_F(ReferenceTablesInEnvironment, SetUpLoadsTheTablesThatTheObjectsReachThroughIt)
{
    const TSingletonRef<TZeqSingle> environment = Acquire<TZeqSingle>();
    ASSERT_TRUE(environment->FuelList());
    ASSERT_TRUE(environment->HeatingObjects());
    const TSap10FuelList& fuels = *environment->FuelList();
    const TSAP10HeatingObjects& heating = *environment->HeatingObjects();
    EXPECT_FALSE(heating.HeatingSystems().empty());
    EXPECT_FALSE(heating.ControlTypes().Items().empty());
    // Every fuel a sub-group lists must be an object of the environment's own fuel list.
    for (const TSAP10HeatingSubGroup* subGroup : heating.HeatingGroups().SubGroups())
        for (const TSap10Fuel* fuel : subGroup->Fuels())
            EXPECT_TRUE(Owns(fuels, fuel));

    // Built outside the tables, these take what they need from the environment.
    const TSAP10HeatingGroup* boilers = heating.HeatingGroups().FindGroup(1);
    // Given only its group and a fuel group, the sub-group fills its fuels from the environment's
    // fuel list: electric gives just fuel 39.
    const TSAP10HeatingSubGroup subGroup(boilers, 7, QStringLiteral("Own"), FuelGroups::id_Electric);
    ASSERT_EQ(subGroup.Fuels().size(), 1u);
    EXPECT_EQ(subGroup.Fuels().front(), fuels.GetFuel(39));

    // Even unresolved, a default system's SubGroup gives a stand-by sub-group under the undefined
    // group rather than null.
    const TSAP10HeatingSystem empty;
    EXPECT_EQ(empty.HeatingSystemGroup(), TSAPHeatingSystemGroup::id_UndefinedHeatingSystemGroup);
    EXPECT_EQ(empty.SortOrder(), 1);
    EXPECT_EQ(empty.XMLSystemCode(), -1);
    EXPECT_TRUE(empty.SystemName().isEmpty());
    EXPECT_FALSE(empty.HasResolvedSubGroup());
    EXPECT_EQ(empty.SubGroup()->HeatingSystemGroup(), heating.HeatingGroups().UndefinedHeatingGroup());
    EXPECT_EQ(empty.SubGroup()->SubGroupCode(), 1);
    ASSERT_EQ(empty.SubGroup()->Fuels().size(), 2u);
    EXPECT_EQ(empty.SubGroup()->Fuels()[1]->Code(), 99);
}

TEST_F(ReferenceTablesInEnvironment, EachEnvironmentGetsFreshTablesAndFreesThem)
{
    // Weak pointers watch the tables without keeping them alive.
    std::weak_ptr<TSap10FuelList> firstFuels;
    std::weak_ptr<TSAP10HeatingObjects> firstHeating;
    {
        const TSingletonRef<TZeqSingle> environment = Acquire<TZeqSingle>();
        firstFuels = environment->FuelList();
        firstHeating = environment->HeatingObjects();
    }
    // Releasing the only environment reference frees both tables; the next Acquire builds new
    // ones.
    EXPECT_TRUE(firstFuels.expired());
    EXPECT_TRUE(firstHeating.expired());
    const TSingletonRef<TZeqSingle> environment = Acquire<TZeqSingle>();
    EXPECT_TRUE(environment->HeatingObjects());
}

TEST_F(ReferenceTablesInEnvironment, MissingDataFileFailsTheSetUpNamingTheFile)
{
    {
        // An empty reference folder has no controls file, so building the environment throws, and
        // the error names that file and the folder.
        test::TDataFolder empty;
        try {
            const TSingletonRef<TZeqSingle> environment = Acquire<TZeqSingle>();
            FAIL() << "the environment was built without its data files";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(kControlsFileName))) << e.what();
            EXPECT_TRUE(e.Message().contains(empty.Path())) << e.what();
        }
    }
    // The failed set-up was torn down whole; the next one succeeds.
    const TSingletonRef<TZeqSingle> environment = Acquire<TZeqSingle>();
    EXPECT_TRUE(environment->HeatingObjects());
}

// Built while nobody holds the environment, these objects build and release a
// whole environment of their own; what they point into must outlive that
// release (and be freed with them).
TEST_F(ReferenceTablesInEnvironment, ObjectsBuiltWithNoOtherHolderKeepTheTablesTheyPointInto)
{
    // Static so the captureless stage lambdas below can record into them.
    static std::weak_ptr<TSap10FuelList> fuels;
    static std::weak_ptr<TSAP10HeatingObjects> heating;
    // The fuel list is set before the heating objects are made, since a default-built
    // TSAP10HeatingObjects takes its fuel list from the environment, as the last case shows.
    // Tear-down clears them in reverse order.
    RegisterEnvironmentStage(
        TEnvironmentStage::ReferenceTables,
        [](TZeqSingle& environment) {
            environment.SetFuelList(std::make_shared<TSap10FuelList>());
            fuels = environment.FuelList();
            environment.SetHeatingObjects(std::make_shared<TSAP10HeatingObjects>());
            heating = environment.HeatingObjects();
            environment.HeatingObjects()->ReadHeatingSAP10();
        },
        [](TZeqSingle& environment) {
            environment.SetHeatingObjects(nullptr);
            environment.SetFuelList(nullptr);
        });
    // Each case builds an object behind a type-erased shared_ptr and checks it through a cast in
    // use. keepsHeating says whether the object alone keeps the heating objects alive.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> build;
        std::function<void(const std::shared_ptr<void>&)> use;
        bool keepsHeating;
    };
    const Case cases[] = {
        {"sub-group",
         [] { return std::make_shared<TSAP10HeatingSubGroup>(nullptr, 7, QStringLiteral("Own"), FuelGroups::id_Electric); },
         [](const std::shared_ptr<void>& p) {
             const auto& subGroup = *std::static_pointer_cast<TSAP10HeatingSubGroup>(p);
             ASSERT_EQ(subGroup.Fuels().size(), 1u);
             EXPECT_EQ(subGroup.Fuels().front(), fuels.lock()->GetFuel(39));
         },
         false},
        {"group tree", [] { return std::make_shared<TSAP10HeatingGroups>(); },
         [](const std::shared_ptr<void>& p) {
             EXPECT_EQ(&std::static_pointer_cast<TSAP10HeatingGroups>(p)->FuelList(), fuels.lock().get());
         },
         false},
        {"system", [] { return std::make_shared<TSAP10HeatingSystem>(); },
         [](const std::shared_ptr<void>& p) {
             // Only this case keeps the heating objects alive: the system's blank sub-group sits
             // under a group of their tree.
             const TSAP10HeatingSubGroup* blank = std::static_pointer_cast<TSAP10HeatingSystem>(p)->SubGroup();
             EXPECT_EQ(blank->HeatingSystemGroup(), heating.lock()->HeatingGroups().FindGroup(0));
         },
         true},
        {"heating objects", [] { return std::make_shared<TSAP10HeatingObjects>(); },
         [](const std::shared_ptr<void>& p) {
             EXPECT_EQ(&std::static_pointer_cast<TSAP10HeatingObjects>(p)->HeatingGroups().FuelList(),
                       fuels.lock().get());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<void> object = c.build();
        // No singleton is registered any more, so the environment the constructor acquired has
        // already been released.
        EXPECT_TRUE(RegisteredSingletonClassNames().empty());  // its environment is gone
        // The fuel list still lives, held through the new object.
        ASSERT_FALSE(fuels.expired());
        EXPECT_EQ(heating.expired(), !c.keepsHeating);
        c.use(object);
        // Dropping the object frees everything it kept.
        object.reset();
        EXPECT_TRUE(fuels.expired());
        EXPECT_TRUE(heating.expired());
    }
}
