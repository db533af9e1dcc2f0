// Histories run on sections of the built plug-in, checked against the closed-form answers of
// orthotropic plane stress and against the same deformations set one call at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "HistoryTestSupport.h"
#include "host/history/History.h"
#include "host/history/ResultTable.h"
#include "matrix/Vector.h"

namespace zdx::history {
namespace {

using historytest::bits;
using historytest::Plugin;

// Graphite/epoxy (T300/5208): E1, E2, nu, G, h.
constexpr double E1 = 181e9, E2 = 10.3e9, nu = 0.28, G = 7.17e9, h = 0.002;
// Agreement with a closed form, relative to its size: the runs are exact to rounding.
constexpr double closeEnough = 1e-12;

::testing::AssertionResult near(double actual, double expected, double absolute = 0.0) {
  // The relative part vanishes when `expected` is 0, so callers expecting zero pass an absolute
  // allowance. A NaN makes the comparison false and so fails.
  if (std::fabs(actual - expected) <= absolute + closeEnough * std::fabs(expected))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not " << expected;
}

// The moduli are whole numbers, so the six decimals that std::to_string writes lose nothing. Only
// the Poisson's ratio varies between tests, because it alone couples the two in-plane directions.
historytest::SectionPointer graphiteEpoxy(double poisson = nu) {
  return Plugin::instance().make(
      {"1", std::to_string(E1), std::to_string(E2), shown(poisson), std::to_string(G), shown(h)});
}

// The words read as a start time followed by targets, each with an optional step count: "0 1 in 20
// 3 in 7" makes 20 steps to time 1 and 7 more to time 3. With the initial state that is 28 rows.
HistoryPlan plan(const std::vector<std::string>& times) { return HistoryPlan(StepTimes::parse(times)); }

// The resultant the section answers for `deformation`, set by one call.
std::vector<double> resultantAt(Section& section, const double* deformation) {
  Vector trial(componentCount);
  for (int i = 0; i < componentCount; ++i) trial(i) = deformation[i];
  EXPECT_EQ(section.setTrialSectionDeformation(trial), 0);
  const Vector& answered = section.getResultant();
  // Copied out, so the values no longer depend on the Vector that belongs to the section.
  return std::vector<double>(answered.data, answered.data + answered.size);
}

// Only eps11 is driven while N22 and N12 are held at zero, so the run has to find the lateral
// strain itself: eps22 = -nu · eps11 and N11 = E1 · h · eps11. Column 0 is the time, columns 1 to
// 8 hold the deformations and 9 to 16 the resultants.
TEST(HistoryRun, UniaxialStressMeetsTheCompliance) {
  auto section = graphiteEpoxy();
  HistoryPlan history = plan({"0", "1", "in", "100"});
  // The list alternates time and value: 0 at time 0, 0.01 at time 1, linear in between.
  history.impose(0, Control::deformation, TimeFunction::fromList({0, 0, 1, 0.01}, "eps11"));
  history.impose(1, Control::resultant, TimeFunction::constant(0));
  history.impose(2, Control::resultant, TimeFunction::constant(0));
  ResultTable table;
  const RunSummary summary = run(*section, history, table);
  ASSERT_EQ(table.rowCount(), 101u);
  EXPECT_EQ(summary.rows, 101);
  // A linear section: one correction reaches equilibrium from the last step's deformation.
  EXPECT_EQ(summary.mostIterations, 1);
  for (std::size_t r = 0; r < table.rowCount(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const double eps11 = table.at(r, 1);
    // Exact equality holds only if each time is computed from its step number; adding up steps of
    // 0.01 would drift in the last bits.
    EXPECT_EQ(table.at(r, 0), static_cast<double>(r) / 100.0);
    EXPECT_EQ(eps11, 0.01 * table.at(r, 0));
    EXPECT_TRUE(near(table.at(r, 2), -nu * eps11));
    EXPECT_EQ(table.at(r, 3), 0.0);
    EXPECT_TRUE(near(table.at(r, 9), E1 * h * eps11));
    // N22 and N12 are the imposed zeros, met by iteration and not set directly, hence an absolute
    // allowance beside forces of up to 3.62e6.
    EXPECT_TRUE(near(table.at(r, 10), 0.0, 1e-6));
    EXPECT_TRUE(near(table.at(r, 11), 0.0, 1e-6));
  }
  // 181e9 · 0.002 · 0.01 = 3.62e6, written out so that the check does not rest on the table's own
  // strain.
  EXPECT_TRUE(near(table.at(100, 9), 3.62e6));
}

// Mixes both kinds of control, then replays each row's deformation in a single call. Equal bits
// mean that a stored resultant belongs to exactly the deformation stored beside it, not to an
// earlier iterate, and that the path leading there leaves no trace in the answer.
TEST(HistoryRun, RowsAreWhatTheSectionAnswersForTheirDeformations) {
  auto section = graphiteEpoxy();
  HistoryPlan history = plan({"0", "1", "in", "20", "3", "in", "7"});
  history.impose(0, Control::deformation, TimeFunction::fromList({0, 0, 1, 0.004, 3, -0.002}, "eps11"));
  history.impose(3, Control::deformation, TimeFunction::fromList({0, 0, 3, 0.5}, "kappa11"));
  history.impose(4, Control::deformation, TimeFunction::constant(-0.25));
  history.impose(1, Control::resultant, TimeFunction::fromList({0, 0, 3, 5e4}, "N22"));
  // This list begins at time 1, so the first rows lie ahead of its first point.
  history.impose(2, Control::resultant, TimeFunction::fromList({1, 0, 3, -1e4}, "N12"));
  ResultTable table;
  run(*section, history, table);
  ASSERT_EQ(table.rowCount(), 28u);
  for (std::size_t r = 0; r < table.rowCount(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    // The +1 skips the time column, leaving a pointer to the eight deformations. Moving the
    // section's trial state is harmless here because the run is over and the table keeps its own
    // numbers.
    const std::vector<double> again = resultantAt(*section, table.rowAt(r) + 1);
    for (int i = 0; i < componentCount; ++i)
      EXPECT_EQ(bits(table.at(r, resultantColumn(i))), bits(again[static_cast<std::size_t>(i)]));
    EXPECT_EQ(table.at(r, deformationColumn(4)), -0.25);
    // Component 7 is imposed neither way, and its deformation stays at zero.
    EXPECT_EQ(table.at(r, deformationColumn(7)), 0.0);
  }
}

// With the eight deformations imposed there is no unknown left to solve for, so the run needs no
// correction and each row is one evaluation of the section.
TEST(HistoryRun, DeformationControlCallsNothingButTheSection) {
  auto section = graphiteEpoxy();
  HistoryPlan history = plan({"0", "2", "in", "8"});
  for (int i = 0; i < componentCount; ++i) {
    history.impose(i, Control::deformation, TimeFunction::fromList({0, 0.001 * i, 2, -0.002 * (i + 1)}, "e"));
  }
  ResultTable table;
  const RunSummary summary = run(*section, history, table);
  EXPECT_EQ(summary.iterations, 0);
  for (std::size_t r = 0; r < table.rowCount(); ++r) {
    const double t = table.at(r, 0);
    for (int i = 0; i < componentCount; ++i) {
      const double from = 0.001 * i;
      // Repeats the interpolation operation by operation so that the results agree exactly. For
      // component 1 the value runs from 0.001 to -0.004, a slope of -0.0025, which gives -0.0015
      // at time 1. The end point is compared with the listed value itself, since start plus slope
      // times time may round differently.
      EXPECT_EQ(table.at(r, deformationColumn(i)),
                t == 2 ? -0.002 * (i + 1) : from + t * ((-0.002 * (i + 1) - from) / 2));
    }
    const std::vector<double> again = resultantAt(*section, table.rowAt(r) + 1);
    for (int i = 0; i < componentCount; ++i)
      EXPECT_EQ(bits(table.at(r, resultantColumn(i))), bits(again[static_cast<std::size_t>(i)]));
  }
}

// Forces are imposed and the strains must follow from the inverse law, with N11 and N22 coupled
// through nu and N12 on its own.
TEST(HistoryRun, ImposedMembraneResultantsGiveTheCompliance) {
  auto section = graphiteEpoxy();
  HistoryPlan history = plan({"0", "1", "in", "10", "2", "in", "10"});
  history.impose(0, Control::resultant, TimeFunction::fromList({0, 0, 1, 1e5}, "N11"));
  history.impose(1, Control::resultant, TimeFunction::fromList({1, 0, 2, 5e4}, "N22"));
  history.impose(2, Control::resultant, TimeFunction::fromList({0, 0, 2, -2e4}, "N12"));
  // Tighter than the 1e-12 of `near`, so that what the iteration leaves over does not decide the
  // comparison.
  history.tolerance = {0.0, 1e-13};
  ResultTable table;
  run(*section, history, table);
  for (std::size_t r = 0; r < table.rowCount(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    // The strains are computed from the resultants in the table, not from the imposed ones, so a
    // small remaining residual does not enter. The allowance of 1e-18 serves the unloaded rows,
    // where the expected strain is zero.
    const double n11 = table.at(r, 9), n22 = table.at(r, 10), n12 = table.at(r, 11);
    EXPECT_TRUE(near(table.at(r, 1), (n11 - nu * n22) / (E1 * h), 1e-18));
    EXPECT_TRUE(near(table.at(r, 2), (n22 / E2 - nu * n11 / E1) / h, 1e-18));
    EXPECT_TRUE(near(table.at(r, 3), n12 / (G * h), 1e-18));
  }
  // Row 20 is time 2, past the end of N11's list at time 1: the last value is held.
  EXPECT_TRUE(near(table.at(20, 9), 1e5));
  EXPECT_TRUE(near(table.at(20, 10), 5e4));
  EXPECT_TRUE(near(table.at(20, 11), -2e4));
}

// A resultant can be imposed only where the section has stiffness to answer it. The block of the
// tangent belonging to the chosen components is examined before anything is written, so the
// refusal names the components at fault, leaves the table empty and keeps the section's state.
TEST(HistoryRun, RefusesASingularResultantSetBeforeTheFirstStep) {
  const struct {
    std::vector<int> components;
    double poisson;
    const char* message;
  } rows[] = {
      {{3},
       nu,
       "the tangent block of the resultant-controlled components M11 is singular: the section has no "
       "stiffness in M11; impose the deformation of those components instead"},
      {{0, 1, 2, 5},
       nu,
       "the tangent block of the resultant-controlled components N11, N22, N12, M12 is singular: the section "
       "has no stiffness in M12; impose the deformation of those components instead"},
      {{6, 7},
       nu,
       "the tangent block of the resultant-controlled components Q13, Q23 is singular: the section has no "
       "stiffness in Q13, Q23; impose the deformation of those components instead"},
      // Without a Poisson's ratio the two bending curvatures are not coupled either.
      {{3, 4},
       0.0,
       "the tangent block of the resultant-controlled components M11, M22 is singular: the section has no "
       "stiffness in M11, M22; impose the deformation of those components instead"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    auto section = graphiteEpoxy(row.poisson);
    Vector before(componentCount);
    // Distinct nonzero values, 0.5 to 7.5, so that a reset or a swapped component would show in
    // the comparison at the end.
    for (int i = 0; i < componentCount; ++i) before(i) = 0.5 + i;
    section->setTrialSectionDeformation(before);
    HistoryPlan history = plan({"0", "1"});
    for (const int component : row.components)
      history.impose(component, Control::resultant, TimeFunction::constant(0));
    ResultTable table;
    // A step failure is caught ahead of the general error, so that it cannot pass for the expected
    // refusal of the whole setup.
    try {
      run(*section, history, table);
      ADD_FAILURE() << "accepted";
    } catch (const StepFailure&) {
      ADD_FAILURE() << "refused as a step";
    } catch (const HistoryError& error) {
      EXPECT_STREQ(error.what(), row.message);
    }
    EXPECT_EQ(table.rowCount(), 0u);
    const Vector& kept = section->getDeformation();
    ASSERT_EQ(kept.size, componentCount);
    for (int i = 0; i < componentCount; ++i) EXPECT_EQ(kept(i), 0.5 + i);
  }
}

// M11 alone is refused because its 1 × 1 block is singular. Together with M22 the coupling through
// Poisson's ratio makes the 2 × 2 block invertible, so the same component is accepted. The imposed
// zeros can be met since the section's bending resultants are zero.
TEST(HistoryRun, TheCoupledBendingPairIsNotSingular) {
  auto section = graphiteEpoxy();
  HistoryPlan history = plan({"0", "1", "in", "2"});
  history.impose(3, Control::resultant, TimeFunction::constant(0));
  history.impose(4, Control::resultant, TimeFunction::constant(0));
  ResultTable table;
  EXPECT_NO_THROW(run(*section, history, table));
  EXPECT_EQ(table.rowCount(), 3u);
}

TEST(HistoryRun, AStepThatCannotConvergeStopsWithTheRowsBeforeIt) {
  // The bending block is regular, but the section's bending resultants are always zero: from
  // time 0.5 on the imposed M11 cannot be met.
  auto section = graphiteEpoxy();
  HistoryPlan history = plan({"0", "1", "in", "10"});
  history.impose(0, Control::deformation, TimeFunction::fromList({0, 0, 1, 0.001}, "eps11"));
  // Three points: M11 stays 0 up to time 0.5, then climbs to 1 at time 1. Steps 0 to 5 can
  // therefore be met, and step 6 is the first that asks for a moment.
  history.impose(3, Control::resultant, TimeFunction::fromList({0, 0, 0.5, 0, 1, 1}, "M11"));
  history.impose(4, Control::resultant, TimeFunction::constant(0));
  history.maxIterations = 7;
  ResultTable table;
  try {
    run(*section, history, table);
    ADD_FAILURE() << "converged";
  } catch (const StepFailure& failure) {
    EXPECT_EQ(failure.step, 6);
    EXPECT_EQ(failure.time, 0.6);
    EXPECT_EQ(failure.iterations, 7);
    // The section answers zero, so the whole imposed value is left as residual. It is written as
    // the interpolation computes it: 0.6 - 0.5 is not exactly 0.1 in doubles, and a literal 0.2
    // would not compare equal.
    EXPECT_EQ(failure.residual, (0.6 - 0.5) / 0.5);
    const std::string expected = "step 6 (time 0.6) did not converge: residual " + shown(failure.residual) +
                                 " in M11 after 7 iterations (tolerance ";
    // Only the beginning is compared; the text goes on with the tolerance.
    EXPECT_EQ(std::string(failure.what()).substr(0, expected.size()), expected);
  }
  // The initial state and steps 1 to 5; the failed step leaves no row.
  ASSERT_EQ(table.rowCount(), 6u);
  EXPECT_EQ(table.at(5, 0), 0.5);
  // Back at the last converged state.
  const Vector& kept = section->getDeformation();
  for (int i = 0; i < componentCount; ++i) EXPECT_EQ(bits(kept(i)), bits(table.at(5, deformationColumn(i))));
}

TEST(HistoryRun, EachKindOfResultantIsJudgedOnItsOwnScale) {
  // A moment held at 1e-6 beside a membrane strain whose forces are some 3.6e5: the moment's
  // tolerance comes from the moments alone (1e-10 of 1e-6), so the moment that the section can
  // never answer is refused; judged on the membrane forces' scale it would pass as met.
  auto section = graphiteEpoxy();
  HistoryPlan history = plan({"0", "1", "in", "2"});
  history.impose(0, Control::deformation, TimeFunction::constant(0.001));
  // On the scale of the forces the allowance would be 1e-10 · 3.6e5 = 3.6e-5, more than the moment
  // of 1e-6 itself, and a moment that was never met would count as converged.
  history.impose(3, Control::resultant, TimeFunction::constant(1e-6));
  history.impose(4, Control::resultant, TimeFunction::constant(0));
  ResultTable table;
  try {
    run(*section, history, table);
    ADD_FAILURE() << "converged";
  } catch (const StepFailure& failure) {
    // Step 0 is the state at the start time, iterated like a step but worded in the message as the
    // initial state.
    EXPECT_EQ(failure.step, 0);
    EXPECT_EQ(failure.residual, 1e-6);
    // Absolute part plus relative part times the scale, in the order the run adds them, so that
    // both print the same digits.
    const double allowed = 0.0 + 1e-10 * 1e-6;
    EXPECT_EQ(std::string(failure.what()), "the initial state (time 0) did not converge: residual " + shown(1e-6) +
                                               " in M11 after 25 iterations (tolerance " + shown(allowed) + ")");
  }
  EXPECT_EQ(table.rowCount(), 0u);
}

// A component has either its deformation or its resultant imposed, and each only once. The second
// half relies on the refused call having left the first imposition in place: otherwise eps22 would
// not count as imposed twice.
TEST(HistoryRun, AComponentIsImposedOneWayOnly) {
  HistoryPlan history = plan({"0", "1"});
  history.impose(1, Control::deformation, TimeFunction::constant(0));
  try {
    history.impose(1, Control::resultant, TimeFunction::constant(0));
    ADD_FAILURE() << "accepted";
  } catch (const HistoryError& error) {
    EXPECT_STREQ(error.what(),
                 "component 1 has both eps22 and N22 imposed: a component is either deformation- or "
                 "resultant-controlled");
  }
  try {
    history.impose(1, Control::deformation, TimeFunction::constant(0));
    ADD_FAILURE() << "accepted";
  } catch (const HistoryError& error) {
    EXPECT_STREQ(error.what(), "eps22 is imposed twice");
  }
}

// Stops the run by throwing at one row.
class StopAt : public RowSink {
 public:
  explicit StopAt(std::int64_t at) : index(at) {}
  // Throws a plain runtime error, neither of the history's own kinds, to show that a sink's
  // exception leaves the run unchanged.
  void row(std::int64_t at, const double*) override {
    if (at == index) throw std::runtime_error("stop");
  }

 private:
  std::int64_t index;
};

// The order of the sinks decides the count. The table is added first and so has already taken row
// 4 when the second sink throws on it, which leaves rows 0 to 4, five in all. Added the other way
// round, the table would miss row 4.
TEST(HistoryRun, ASinkThatThrowsStopsAfterTheCommittedRows) {
  auto section = graphiteEpoxy();
  HistoryPlan history = plan({"0", "1", "in", "10"});
  history.impose(0, Control::deformation, TimeFunction::fromList({0, 0, 1, 1}, "eps11"));
  ResultTable table;
  StopAt stop(4);
  SinkList sinks;
  sinks.add(table);
  sinks.add(stop);
  EXPECT_THROW(run(*section, history, sinks), std::runtime_error);
  EXPECT_EQ(table.rowCount(), 5u);
}

}  // namespace
}  // namespace zdx::history
